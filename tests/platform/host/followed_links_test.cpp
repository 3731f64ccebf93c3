// The file clock follows a symbolic link only as the kernel's link protection would, whatever
// the host's setting. A test cannot make another user's link without the privilege to give a
// file away, so it makes its own links in a sticky folder of mode 1777 of its own and has the
// rule weigh each as another user's (PlantedRule): the walk, the owners it reads from the
// files and the clock's refusal are the real ones; the rule itself is checked with the owners
// given.
#include "platform/host/clock/followed_links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/clocks.h"
#include "platform/host/clock/clock.h"
#include "tests/common/files.h"
#include "tests/common/link_rules.h"
#include "tests/common/setting.h"
#include "tests/common/temp_dir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

TEST(FollowedLinksTest, TheRuleIsTheKernels) {
    for (const teletick_test::LinkRuleCase& c : teletick_test::kLinkRuleCases) {
        EXPECT_EQ(MayFollowLink({c.link, c.folder, c.folderMode, c.follower}), c.follows) << c.what;
    }
}

bool PlantedRule(const LinkOwners& owners) {
    LinkOwners planted = owners;
    planted.link = teletick_test::AnotherUser(owners.follower, owners.folder);
    return MayFollowLink(planted);
}

// A sticky folder anyone may write to and a plain one, of the test's own, with links in both.
class PlantedLinks : public testing::Test {
  protected:
    PlantedLinks() {
        fs::create_directory(dir_.File("sticky"));
        chmod(dir_.File("sticky").c_str(), 01777);
        fs::create_directory(dir_.File("plain"));
        fs::create_directory(dir_.File("real"));
        teletick_test::WriteFile(Target(), "7\n");
        Link("../target", "sticky/to-target");
        Link("../target", "plain/to-target");
        Link("../real", "sticky/to-real");
        Link("../sticky/to-target", "plain/chain");
        Link("round-b", "plain/round-a");
        Link("round-a", "plain/round-b");
    }
    ~PlantedLinks() override {
        UseLinkRule(nullptr);
        teletick_test::SetSetting("TELETICK_CLOCK", "");
    }
    void Link(const std::string& to, const std::string& at) {
        ASSERT_EQ(symlink(to.c_str(), dir_.File(at).c_str()), 0) << at;
    }
    std::string Target() const { return dir_.File("target"); }

    teletick_test::TempDir dir_;
};

TEST_F(PlantedLinks, EachLinkOfThePathIsWeighed) {
    UseLinkRule(PlantedRule);
    const std::string d = dir_.Path().string();
    struct Case {
        std::string path;
        std::string endsAt;   // where the path followed ends; empty: refused
        std::string refused;  // the link the refusal names
    } cases[] = {
        {d + "/plain/to-target", d + "/target", ""},
        {d + "/sticky/to-target", "", d + "/sticky/to-target"},
        {d + "/sticky/to-real/clock", "", d + "/sticky/to-real"},  // in a folder's place
        {d + "/plain/chain", "", d + "/sticky/to-target"},         // the second of a chain
        {d + "/sticky/not-there", d + "/sticky/not-there", ""},
    };
    for (const Case& c : cases) {
        std::string followed, why;
        bool ok = FollowLinks(c.path, &followed, &why);
        EXPECT_EQ(ok, !c.endsAt.empty()) << c.path << ": " << why;
        if (ok) {
            EXPECT_EQ(fs::weakly_canonical(followed), fs::weakly_canonical(c.endsAt)) << c.path;
            EXPECT_FALSE(fs::is_symlink(followed)) << c.path;
        } else {
            EXPECT_EQ(why, "the symbolic link " + c.refused +
                               " belongs to another user in a folder anyone may write to (" +
                               fs::path(c.refused).parent_path().string() + "): it is not followed")
                << c.path;
        }
    }
    std::string followed, why;
    EXPECT_FALSE(FollowLinks(d + "/plain/round-a", &followed, &why));
    EXPECT_EQ(why, "the symbolic links from " + d + "/plain/round-a go round");
    // With the owners as they are, the test's own link is followed wherever it is.
    UseLinkRule(nullptr);
    ASSERT_TRUE(FollowLinks(d + "/sticky/to-target", &followed, &why)) << why;
    EXPECT_EQ(fs::weakly_canonical(followed), fs::weakly_canonical(Target()));
}

// A clock file named through a planted link: refused when the clock is checked at start, and by
// every reading and setting after, naming the link; the file it names is left as it was.
TEST_F(PlantedLinks, TheClockFileRefusesAPlantedLink) {
    UseLinkRule(PlantedRule);
    const std::string link = dir_.File("sticky/to-target");
    const std::string says = "the symbolic link " + link +
                             " belongs to another user in a folder anyone may write to (" +
                             dir_.File("sticky") + "): it is not followed";
    ClockSetting setting = ParseClockSetting(link.c_str());
    std::string why;
    EXPECT_FALSE(CheckClockSetting(setting, &why));
    EXPECT_EQ(why, "cannot read clock file " + link + ": " + says);
    teletick_test::SetSetting("TELETICK_CLOCK", link);
    Nanos now = 0;
    EXPECT_FALSE(SystemClock::Get().Read(&now, &why));
    EXPECT_FALSE(SystemClock::Get().Set(base::WallNow() + 3600000000000, &why));
    EXPECT_EQ(why, "cannot replace clock file " + link + ": " + says);
    EXPECT_EQ(teletick_test::ReadFile(Target()), "7\n");
    EXPECT_TRUE(fs::is_symlink(link));
    // A link in a plain folder is followed: the file it names takes the setting.
    teletick_test::SetSetting("TELETICK_CLOCK", dir_.File("plain/to-target"));
    ASSERT_TRUE(SystemClock::Get().Set(base::WallNow() + 3600000000000, &why)) << why;
    EXPECT_NE(teletick_test::ReadFile(Target()), "7\n");
}

}  // namespace
}  // namespace host

#include "platform/host/lines/serial_line.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/host/lines/device_line.h"
#include "platform/host/lines/rfc2217_line.h"
#include "platform/host/lines/sim_line.h"
#include "platform/host/process/shown_value.h"
#include "sim/options.h"

namespace host {

namespace {

constexpr const char kRfc2217[] = "rfc2217://";

// What TELETICK_COM<n> says, read and checked once per process.
struct ComConfig {
    bool sim = false;
    sim::Options options;
    bool network = false;  // rfc2217://HOST:PORT
    std::string host, port;
    std::string path;
    std::string error;  // set when the variable is unusable
};

// The variable with its value, as a fault names it: "TELETICK_COM1=/dev/ttyX".
std::string Setting(int n) {
    std::string name = "TELETICK_COM" + std::to_string(n);
    const char* value = std::getenv(name.c_str());
    return value != nullptr && value[0] != '\0' ? name + "=" + ShownValue(value) : name;
}

// The device's own complaint names the path that the setting already names.
std::string Cause(const std::string& why, const std::string& path) {
    std::string opening = "cannot open " + path + ": ";
    return why.rfind(opening, 0) == 0 ? why.substr(opening.size()) : why;
}

ComConfig ReadComConfig(int n) {
    ComConfig config;
    std::string name = Setting(n);
    const char* value = std::getenv(("TELETICK_COM" + std::to_string(n)).c_str());
    std::string text = value != nullptr ? value : "";
    if (n < 1) {
        config.error = name + ": there is no COM" + std::to_string(n);
    } else if (text.empty()) {
        config.path = "/dev/ttyS" + std::to_string(n - 1);
    } else if (text == "sim" || text.rfind("sim:", 0) == 0) {
        config.sim = true;
        std::string why;
        if (text.size() > 4 && !sim::ParseOptions(text.substr(4), &config.options, &why)) {
            config.error = name + ": " + why;
        }
    } else if (text.rfind(kRfc2217, 0) == 0) {
        config.network = true;
        std::string why;
        if (!Rfc2217Line::ParseAddress(text.substr(std::strlen(kRfc2217)), &config.host,
                                       &config.port, &why)) {
            config.error = name + ": " + why;
        }
    } else {
        config.path = text;
    }
    return config;
}

const ComConfig& ComConfigFor(int n) {
    static std::mutex mutex;
    static std::map<int, ComConfig>* configs = new std::map<int, ComConfig>;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = configs->find(n);
    if (it == configs->end()) it = configs->emplace(n, ReadComConfig(n)).first;
    return it->second;
}

}  // namespace

std::unique_ptr<SerialLine> OpenComLine(int n, std::string* error) {
    const ComConfig& config = ComConfigFor(n);
    std::string name = Setting(n);
    std::string why;
    std::unique_ptr<SerialLine> line;
    if (!config.error.empty()) {
        why = config.error;
    } else if (config.network) {
        line = Rfc2217Line::Open(config.host, config.port, &why);
        if (!line) why = name + ": " + why;
    } else if (config.sim) {
        line = SimLine::Open(config.options, &why);
        if (!line) why = name + ": " + why;
    } else {
        line = DeviceLine::Open(config.path, &why);
        if (!line) {
            bool named = name.find('=') != std::string::npos;
            why = name + ": " + (named ? Cause(why, config.path) : why);
        }
    }
    if (!line && error != nullptr) *error = why;
    return line;
}

}  // namespace host

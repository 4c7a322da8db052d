#include "tools/rfcard/port_report.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

namespace rfcard {

namespace {

std::string_view Trim(std::string_view text) {
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// The first "PORT=path" line of a ports.conf; '#' lines and blank lines are skipped.
std::optional<std::string> LookUp(const std::filesystem::path& file, const std::string& port) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::string_view text = Trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        const auto equals = text.find('=');
        if (equals != std::string_view::npos &&
            SameNameIgnoringCase(Trim(text.substr(0, equals)), port)) {
            return std::string(Trim(text.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> UserConfigDir(const PortSources& sources) {
    if (const auto xdg = sources.getEnv("XDG_CONFIG_HOME");
        xdg && !xdg->empty() && xdg->front() == '/') {
        return std::filesystem::path(*xdg);
    }
    if (const auto home = sources.getEnv("HOME"); home && !home->empty()) {
        return std::filesystem::path(*home) / ".config";
    }
    return std::nullopt;
}

PortResolution Decided(int number, std::string source, const std::string& path) {
    PortResolution r;
    r.number = number;
    r.source = std::move(source);
    if (!path.empty() && path.front() == '/') {
        r.path = path;
        std::error_code ignored;
        r.exists = std::filesystem::exists(path, ignored);
    }
    return r;
}

}  // namespace

PortSources SystemPortSources() {
    return PortSources{[](const std::string& name) -> std::optional<std::string> {
                           const char* value = std::getenv(name.c_str());
                           return value ? std::optional<std::string>(value) : std::nullopt;
                       },
                       "/etc/rfenc"};
}

PortResolution ResolvePort(int number, const PortSources& sources) {
    const std::string port = "COM" + std::to_string(number);
    const std::string variable = "RFENC_" + port;
    if (const auto fromEnv = sources.getEnv(variable); fromEnv && !fromEnv->empty()) {
        return Decided(number, variable, *fromEnv);
    }
    if (const auto userDir = UserConfigDir(sources)) {
        const auto file = *userDir / "rfenc" / "ports.conf";
        if (const auto entry = LookUp(file, port)) {
            return Decided(number, file.string(), *entry);
        }
    }
    const auto systemFile = sources.systemConfigDir / "ports.conf";
    if (const auto entry = LookUp(systemFile, port)) {
        return Decided(number, systemFile.string(), *entry);
    }
    return Decided(number, "default", "/dev/ttyS" + std::to_string(number - 1));
}

std::vector<PortResolution> ResolvePorts(int first, int last, const PortSources& sources) {
    std::vector<PortResolution> ports;
    // Both ends are included; first above last gives an empty list.
    for (int n = first; n <= last; ++n) {
        ports.push_back(ResolvePort(n, sources));
    }
    return ports;
}

}  // namespace rfcard

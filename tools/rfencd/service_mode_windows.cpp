// SPDX-License-Identifier: MIT
// rfencd as a Windows service. `install` registers it with the service control manager (started
// with Windows, as LocalService, the program's own path quoted) and prepares its files under
// %ProgramData%\rfencd; `remove` stops it and deletes it; `run` is what the manager starts: the
// service runs as `rfencd run` does, logs to %ProgramData%\rfencd\logs\rfencd.log, and stops
// cleanly on the manager's stop or shutdown control, as on SIGTERM.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <type_traits>

#include "tools/rfencd/config.h"
#include "tools/rfencd/program_paths.h"
#include "tools/rfencd/service_files_windows.h"
#include "tools/rfencd/service_mode.h"

namespace rfencd {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kServiceName = L"rfencd";
constexpr const wchar_t* kDisplayName = L"rfencd local encoder";
constexpr const wchar_t* kDescription =
    L"Offers this PC's card encoders to the front-desk application's browser page, on "
    L"127.0.0.1 and ::1 only.";
constexpr DWORD kStartWaitMs = 30000;
constexpr DWORD kStopWaitMs = 20000;
constexpr auto kRemoveStopLimit = std::chrono::seconds(30);

struct ServiceHandleCloser {
    void operator()(SC_HANDLE handle) const { CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using EventHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::string Reason(DWORD error) {
    return std::system_category().message(static_cast<int>(error));
}

void Say(const std::string& text) {
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void Complain(const std::string& text) {
    std::fprintf(stderr, "rfencd: %s\n", text.c_str());
}

// Text between the program's narrow strings (the system's code page, as its file calls take
// them) and the wide ones of the service control manager.
std::wstring Widen(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(std::max(length, 0)));
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

std::wstring ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return L"";
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The configuration the service reads: --config (in full, since the service starts elsewhere),
// else the system's.
std::string ServiceConfigFile(const Invocation& invocation) {
    if (!invocation.configFile) {
        return SystemConfigFile();
    }
    std::error_code ignored;
    return fs::absolute(*invocation.configFile, ignored).string();
}

ServiceHandle OpenManager(DWORD access, std::string* error) {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, access);
    if (manager == nullptr) {
        const DWORD reason = GetLastError();
        *error = reason == ERROR_ACCESS_DENIED
                     ? "the service control manager refused: run it in an administrator's "
                       "console (Run as administrator)"
                     : "cannot open the service control manager: " + Reason(reason);
    }
    return ServiceHandle(manager);
}

// Names the service's files for the administrator.
void SayFiles(const std::string& config, bool configMade, const std::string& token,
              TokenSetup setup, const std::string& why) {
    Say("  configuration: " + config +
        (configMade ? " (made: name the encoders in it, and allow the front desk's page with "
                      "rfencd allow ORIGIN)"
                    : ""));
    const char* what = setup == TokenSetup::kKept   ? "kept"
                       : setup == TokenSetup::kMade ? "made"
                                                    : "made anew";
    Say("  token: " + token + " (" + what + (why.empty() ? "" : ", since " + why) +
        "; for the service and the administrators alone)");
    Say("  rfencd token --config \"" + config + "\" prints the token for the front desk");
    Say("  log: " + ServiceLogPath().string());
}

int Install(const Invocation& invocation) {
    std::string error;
    // The manager first: only an administrator may install, and nothing is made before.
    const ServiceHandle manager =
        OpenManager(SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE, &error);
    if (!manager) {
        Complain(error);
        return kExitFailed;
    }
    constexpr const char* kInstalledAlready =
        "a service rfencd is installed already (rfencd service remove first)";
    if (ServiceHandle(OpenServiceW(manager.get(), kServiceName, SERVICE_QUERY_STATUS))) {
        Complain(kInstalledAlready);  // before its files are touched
        return kExitFailed;
    }
    const std::string config = ServiceConfigFile(invocation);
    bool configMade = false;
    if (!PrepareServiceFolders(&error) ||
        (!invocation.configFile && !EnsureConfigFile(config, &configMade, &error))) {
        Complain(error);
        return kExitFailed;
    }
    const auto read = ReadConfig(config, true, &error);
    if (!read) {
        Complain(error);
        return kExitUsage;
    }
    std::string why;
    const auto token = PrepareServiceToken(read->server.tokenFile, &why, &error);
    if (!token) {
        Complain(error);
        return kExitFailed;
    }
    std::wstring command =
        L"\"" + ProgramPath() + L"\" service run --config \"" + Widen(config) + L"\"";
    if (invocation.port) {
        command += L" --port " + std::to_wstring(*invocation.port);
    }
    // Started with Windows: a front desk needs it after every restart, and its page cannot
    // start it. An encoder whose driver comes up later is reconnected by the service.
    const ServiceHandle service(
        CreateServiceW(manager.get(), kServiceName, kDisplayName,
                       SERVICE_CHANGE_CONFIG | SERVICE_START | SERVICE_QUERY_STATUS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                       command.c_str(), nullptr, nullptr, nullptr, kServiceAccount, L""));
    if (!service) {
        const DWORD reason = GetLastError();
        Complain(reason == ERROR_SERVICE_EXISTS || reason == ERROR_DUPLICATE_SERVICE_NAME
                     ? kInstalledAlready
                 : reason == ERROR_SERVICE_MARKED_FOR_DELETE
                     ? "the service rfencd is still being removed: close what holds it (the "
                       "Services window) and try again"
                     : "cannot install the service: " + Reason(reason));
        return kExitFailed;
    }
    SERVICE_DESCRIPTIONW description{const_cast<LPWSTR>(kDescription)};
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &description);
    // Started again when it dies, as the systemd unit's Restart=on-failure.
    SC_ACTION restarts[] = {
        {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure{24 * 3600, nullptr, nullptr, 3, restarts};
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &failure);
    Say("installed the service rfencd: started with Windows, as LocalService");
    Say("  runs: " + Narrow(command));
    SayFiles(config, configMade, read->server.tokenFile, *token, why);
    Say("start it now: sc start rfencd (or net start rfencd)");
    return kExitDone;
}

int Remove(const Invocation&) {
    std::string error;
    const ServiceHandle manager = OpenManager(SC_MANAGER_CONNECT, &error);
    if (!manager) {
        Complain(error);
        return kExitFailed;
    }
    const ServiceHandle service(
        OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        const DWORD reason = GetLastError();
        Complain(reason == ERROR_SERVICE_DOES_NOT_EXIST ? "no service rfencd is installed"
                 : reason == ERROR_ACCESS_DENIED
                     ? "removing the service needs an administrator's console"
                     : "cannot open the service rfencd: " + Reason(reason));
        return kExitFailed;
    }
    SERVICE_STATUS status{};
    if (QueryServiceStatus(service.get(), &status) && status.dwCurrentState != SERVICE_STOPPED) {
        Say("stopping the service rfencd");
        // Sent until it is taken: a service still starting accepts no stop yet.
        bool stopSent = false;
        const auto deadline = std::chrono::steady_clock::now() + kRemoveStopLimit;
        while (status.dwCurrentState != SERVICE_STOPPED &&
               std::chrono::steady_clock::now() < deadline) {
            if (!stopSent && status.dwCurrentState != SERVICE_STOP_PENDING) {
                stopSent = ControlService(service.get(), SERVICE_CONTROL_STOP, &status) != 0;
            }
            Sleep(200);
            if (!QueryServiceStatus(service.get(), &status)) {
                break;
            }
        }
        if (status.dwCurrentState != SERVICE_STOPPED) {
            Complain("the service did not stop within 30 s: it goes once it stops");
        }
    }
    if (!DeleteService(service.get()) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE) {
        Complain("cannot remove the service rfencd: " + Reason(GetLastError()));
        return kExitFailed;
    }
    Say("removed the service rfencd; its files stay in " + ServiceDataDir().string() +
        " (the configuration, the token, the logs): delete that folder to remove them too");
    return kExitDone;
}

// ---- The service itself, as the manager runs it ----

struct RunningService {
    const Invocation* invocation = nullptr;
    SERVICE_STATUS_HANDLE handle = nullptr;
    EventHandle stop;  // set by the stop or shutdown control
    std::atomic<DWORD> control{0};
    std::mutex mutex;  // over status: the control handler reports from another thread
    SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, NO_ERROR, 0, 0, 0};
    int exitStatus = kExitFailed;
};

RunningService gService;

void Report(DWORD state, DWORD waitHint = 0, int exitStatus = kExitDone) {
    const std::lock_guard lock(gService.mutex);
    SERVICE_STATUS& status = gService.status;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWin32ExitCode = exitStatus == kExitDone ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
    status.dwWaitHint = waitHint;
    const bool pending = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
    status.dwCheckPoint = pending ? status.dwCheckPoint + 1 : 0;
    SetServiceStatus(gService.handle, &status);
}

// The one thing the service cannot say in its own log: that it has none.
void ReportToEventLog(const std::string& text) {
    HANDLE source = RegisterEventSourceW(nullptr, kServiceName);
    if (source == nullptr) {
        return;
    }
    const std::wstring wide = Widen(text);
    const wchar_t* strings[] = {wide.c_str()};
    ReportEventW(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            gService.control = control;
            Report(SERVICE_STOP_PENDING, kStopWaitMs);
            SetEvent(gService.stop.get());
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    gService.handle = RegisterServiceCtrlHandlerExW(kServiceName, Control, nullptr);
    if (gService.handle == nullptr) {
        return;
    }
    Report(SERVICE_START_PENDING, kStartWaitMs);
    int exitStatus = kExitFailed;
    {
        std::string error;
        // Without its log the service does not run: an administrator would never learn why
        // it refused a page. The manager shows the exit code (2).
        const auto log = ServiceLogFile::Open(&error);
        if (!log) {
            ReportToEventLog(error);
        } else {
            RunHooks hooks;
            hooks.serving = [] { Report(SERVICE_RUNNING); };
            hooks.waitForStop = [] {
                WaitForSingleObject(gService.stop.get(), INFINITE);
                return Json{{"control",
                             gService.control == SERVICE_CONTROL_SHUTDOWN ? "shutdown" : "stop"}};
            };
            exitStatus = RunService(*gService.invocation, hooks);
        }
    }
    gService.exitStatus = exitStatus;
    Report(SERVICE_STOPPED, 0, exitStatus);
}

int Run(const Invocation& invocation) {
    gService.invocation = &invocation;
    gService.stop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(kServiceName), ServiceMain},
                                    {nullptr, nullptr}};
    if (!gService.stop || !StartServiceCtrlDispatcherW(table)) {
        Complain(
            "rfencd service run is what the service control manager starts (sc start rfencd, "
            "after rfencd service install); in a console, use rfencd run");
        return kExitUsage;
    }
    return gService.exitStatus;
}

}  // namespace

int ServiceCommand(const Invocation& invocation) {
    if (invocation.action == "install") {
        return Install(invocation);
    }
    if (invocation.action == "remove") {
        return Remove(invocation);
    }
    return Run(invocation);
}

}  // namespace rfencd

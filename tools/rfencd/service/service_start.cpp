// SPDX-License-Identifier: MIT
// Starting the service: the settings checked, the key file read, each encoder's library loaded
// (here, one after the other, since loading an emulated encoder sets the process environment the
// library reads), the loaded encoders checked side by side, then the workers started.
#include "tools/rfencd/core/log.h"
#include "tools/rfencd/service/service.h"
#include "tools/rfencd/service/settings_check.h"

namespace rfencd {

std::unique_ptr<EncoderService> StartService(const ServiceSettings& settings,
                                             const DeviceSource& source, std::string* error) {
    if (auto problem = CheckSettings(settings)) {
        *error = *problem;
        return nullptr;
    }
    auto keys = KeyStore::Load(settings.keyFile, error);
    if (!keys) {
        return nullptr;
    }
    std::vector<std::unique_ptr<EncoderDevice>> devices;
    std::vector<std::pair<const EncoderSettings*, cardkit::LibraryKind>> kinds;
    for (const EncoderSettings& encoder : settings.encoders) {
        cardkit::Problem problem;
        auto device = source(encoder, &problem);
        if (!device) {
            *error = "encoder '" + encoder.name + "': " + problem.message;
            return nullptr;
        }
        kinds.emplace_back(&encoder, device->Library().Kind());
        devices.push_back(std::move(device));
    }
    if (auto problem = CheckLoadedEncoders(kinds)) {
        *error = *problem;
        return nullptr;
    }
    if (settings.encoders.empty()) {
        Log(LogLevel::kWarning, "service.no_encoders",
            {{"hint", "configure an encoder; every card method answers no_encoder until then"}});
    }
    auto service = std::make_unique<Service>(settings, std::move(*keys));
    for (std::size_t i = 0; i < devices.size(); ++i) {
        service->AddEncoder(settings.encoders[i], std::move(devices[i]));
    }
    service->Run();
    Log(LogLevel::kInfo, "service.started",
        {{"encoders", settings.encoders.size()},
         {"inlineKeys", settings.allowInlineKeys},
         {"keyFile", settings.keyFile ? Json(*settings.keyFile) : Json()}});
    return service;
}

std::unique_ptr<EncoderService> EncoderService::Start(const ServiceSettings& settings,
                                                      std::string* error) {
    return StartService(settings, LoadEncoderDevice, error);
}

}  // namespace rfencd

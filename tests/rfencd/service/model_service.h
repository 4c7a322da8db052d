// SPDX-License-Identifier: MIT
// The service over in-memory encoders (model_library.h), with short limits so that queues,
// deadlines, leases, polls and reconnects show within milliseconds.
#pragma once

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/scratch_dir.h"
#include "tests/rfencd/service/model_library.h"
#include "tests/rfencd/service/service_client.h"
#include "tools/rfencd/service/service.h"

namespace rfencd_test {

inline rfencd::ServiceSettings FastSettings() {
    rfencd::ServiceSettings settings;
    settings.queueLimit = 3;
    settings.defaultDeadline = 5000ms;
    settings.maxDeadline = 10000ms;
    settings.maxLease = 3000ms;
    settings.cardPoll = 20ms;
    settings.reconnectMin = 20ms;
    settings.reconnectMax = 80ms;
    settings.retries = 1;
    return settings;
}

// Writes a private key file (0600) and returns its path.
inline std::string WriteKeyFile(const std::filesystem::path& path, const std::string& text,
                                mode_t mode = 0600) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path.string();
}

class ModelService {
  public:
    // One encoder per kind, named "desk", "second", ...
    explicit ModelService(rfencd::ServiceSettings settings = FastSettings(),
                          std::vector<cardkit::LibraryKind> kinds = {
                              cardkit::LibraryKind::kPendrel}) {
        const char* names[] = {"desk", "second"};
        settings.encoders.clear();
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            models.push_back(std::make_shared<ModelLibrary>(kinds[i]));
            rfencd::EncoderSettings encoder;
            encoder.name = names[i];
            encoder.library = i == 0 ? "model-a" : "model-b";
            settings.encoders.push_back(encoder);
        }
        std::size_t next = 0;
        service = rfencd::StartService(
            settings,
            [this, &next](const rfencd::EncoderSettings&, cardkit::Problem*) {
                return ModelDevice(models[next++]);
            },
            &error);
    }

    rfencd::EncoderService& operator*() { return *service; }
    ModelLibrary& model(std::size_t i = 0) { return *models[i]; }

    std::vector<std::shared_ptr<ModelLibrary>> models;
    std::string error;
    std::unique_ptr<rfencd::EncoderService> service;
};

}  // namespace rfencd_test

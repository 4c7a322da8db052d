// SPDX-License-Identifier: MIT
#include "tools/rfcard/commands/doctor_output.h"

#include <cstring>

#include "tools/rfcard/cli/exit_codes.h"

namespace rfcard {

namespace {

std::string DriverLine(const DriverProbe& driver) {
    switch (driver.kind) {
        case DriverProbe::Kind::kVariable:
            return "RFENC_D2XX=" + driver.variable +
                   (driver.file == driver.variable ? "" : " (" + driver.file + ")");
        case DriverProbe::Kind::kFtd2xx:
            return "FTDI's libftd2xx: " + driver.file;
        case DriverProbe::Kind::kLibftdi1:
            return "pendrel's own backend over libftdi1: " + driver.file;
        case DriverProbe::Kind::kNone:
            break;
    }
    return "none";
}

JsonObject DriverJson(const DriverProbe& driver) {
    JsonObject json;
    json.Add("source", DriverKindName(driver.kind));
    if (driver.file.empty()) {
        json.AddNull("file");
    } else {
        json.Add("file", driver.file);
    }
    if (driver.kind == DriverProbe::Kind::kVariable || driver.kind == DriverProbe::Kind::kFtd2xx) {
        json.Add("ft_purge", driver.hasPurge);
        json.Add("ft_get_queue_status", driver.hasQueueStatus);
    }
    json.AddStrings("not_bound", driver.tried);
    return json;
}

void ShowDriver(const DriverProbe& driver, Output& output) {
    output.Line("USB driver (what pendrel binds when it is loaded)");
    output.Line("  " + DriverLine(driver));
    if (driver.kind == DriverProbe::Kind::kVariable || driver.kind == DriverProbe::Kind::kFtd2xx) {
        output.Line(std::string("  optional operations: FT_Purge ") +
                    (driver.hasPurge ? "yes" : "no") + ", FT_GetQueueStatus " +
                    (driver.hasQueueStatus ? "yes" : "no"));
    }
    for (const std::string& tried : driver.tried) {
        output.Line("  not bound: " + tried);
    }
}

std::string AccessText(int error) {
    return error == 0 ? "readable and writable"
                      : std::string("not usable: ") + std::strerror(error);
}

void ShowUsb(const DoctorReport& report, Output& output) {
    output.Line("USB devices of the encoder kind (FTDI, vendor 0403)");
    if (report.usb.empty()) {
        output.Line("  none visible");
    }
    std::vector<JsonObject> devices;
    for (const UsbFinding& finding : report.usb) {
        std::string line = "  " + (finding.serial.empty() ? std::string("(no serial number)")
                                                          : "\"" + finding.serial + "\"");
        line += finding.encoder ? (finding.usable ? "  pendrel would pick it"
                                                  : "  an encoder, but pendrel cannot open it")
                                : "  not an encoder (no Q9 in the serial)";
        line += finding.listedByDriver ? "  [listed by the driver]" : "  [seen by the system]";
        output.Line(line);
        JsonObject json;
        json.Add("serial", finding.serial);
        json.Add("encoder", finding.encoder);
        json.Add("pendrel_would_pick", finding.usable);
        json.Add("listed_by_driver", finding.listedByDriver);
        if (finding.system) {
            const UsbDevice& device = *finding.system;
            std::string detail = "    " + device.sysName + " " + device.vendorId + ":" +
                                 device.productId +
                                 (device.product.empty() ? "" : " " + device.product);
            if (!device.node.empty()) {
                detail += ", " + device.node.string() + " " + AccessText(finding.nodeAccessError);
            }
            for (const std::string& driver : device.kernelDrivers) {
                detail += ", kernel driver " + driver;
            }
            output.Line(detail);
            JsonObject system;
            system.Add("name", device.sysName);
            system.Add("id", device.vendorId + ":" + device.productId);
            system.Add("node", device.node.string());
            system.Add("node_usable", finding.nodeAccessError == 0);
            system.AddStrings("kernel_drivers", device.kernelDrivers);
            json.Add("system", system);
        } else {
            json.AddNull("system");
        }
        devices.push_back(std::move(json));
    }
    output.Fields().AddObjects("usb_devices", devices);
}

void ShowPorts(const DoctorReport& report, Output& output) {
    output.Line("COM ports (what corvex and the COM-port device open)");
    JsonObject ports;
    for (const PortFinding& finding : report.ports) {
        const PortResolution& port = finding.resolution;
        const std::string name = "COM" + std::to_string(port.number);
        std::string line = "  " + name + (port.number < 10 ? "  " : " ") + "-> ";
        line += port.path ? *port.path : "(unresolvable)";
        line += "  [" + port.source + "]  ";
        if (!port.path) {
            line += "no absolute path";
        } else if (!port.exists) {
            line += "not present";
        } else {
            line += "present, " + AccessText(finding.accessError);
            if (!finding.owner.empty()) {
                line += " (" + finding.owner + ")";
            }
        }
        output.Line(line);
        JsonObject json;
        if (port.path) {
            json.Add("path", *port.path);
        } else {
            json.AddNull("path");
        }
        json.Add("source", port.source);
        json.Add("configured", finding.configured);
        json.Add("present", port.exists);
        json.Add("readable_writable", port.exists && finding.accessError == 0);
        ports.Add(name, json);
    }
    output.Fields().Add("ports", ports);
}

void ShowProblems(const DoctorReport& report, Output& output) {
    std::vector<JsonObject> problems;
    if (!report.problems.empty()) {
        output.Line("Problems");
    }
    int number = 0;
    for (const Problem& problem : report.problems) {
        output.Line("  " + std::to_string(++number) + ". " + problem.what);
        output.Line("     hint: " + problem.hint);
        JsonObject json;
        json.Add("problem", problem.what);
        json.Add("hint", problem.hint);
        problems.push_back(std::move(json));
    }
    output.Fields().AddObjects("problems", problems);
    if (!report.notes.empty()) {
        output.Line("Notes");
    }
    for (const std::string& note : report.notes) {
        output.Line("  - " + note);
    }
    output.Fields().AddStrings("notes", report.notes);
}

}  // namespace

int ShowDoctorReport(const DoctorReport& report, Output& output) {
    ShowDriver(report.driver, output);
    output.Fields().Add("driver", DriverJson(report.driver));
    ShowUsb(report, output);
    const bool withPorts = !report.ports.empty();
    if (withPorts) {
        ShowPorts(report, output);
    }
    ShowProblems(report, output);

    output.Fields().Add("encoder_found", report.Found());
    if (report.usbEncoder) {
        output.Fields().Add("usb_encoder", *report.usbEncoder);
        output.Line("Found: the USB encoder \"" + *report.usbEncoder + "\" (rfcard --lib pendrel)");
    }
    if (report.serialPort) {
        const std::string port = std::to_string(*report.serialPort);
        output.Fields().Add("serial_port", *report.serialPort);
        output.Line("Found: COM" + port +
                    " is set up and usable for the serial encoder; whether "
                    "one answers there shows `rfcard --lib corvex --port " +
                    port + " card`");
    }
    if (!report.Found()) {
        std::string message = withPorts ? "no encoder found" : "no USB encoder found";
        if (!report.problems.empty()) {
            message += " (see the problems above)";
        }
        return output.Fail(kExitUnavailable, message);
    }
    return kExitOk;
}

}  // namespace rfcard

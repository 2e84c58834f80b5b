#include "tests/support/usb_cable.h"

#include "sim/sequencer_names.h"
#include "tests/support/program_run.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

// Writes the line to the gadget's UDC file; the kernel binds or unbinds
// before the write returns.
bool writeUdc(const std::string& file, const std::string& line, std::string& error)
{
    std::ofstream udc(file);
    udc << line << '\n';
    udc.close();
    if (!udc) {
        error = "cannot write \"" + line + "\" to " + file + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool pullCable(UsbCable& cable, std::string& error)
{
    std::ifstream udc(cable.udcFile);
    if (!std::getline(udc, cable.controller) || cable.controller.empty()) {
        error = "no controller is bound in " + cable.udcFile;
        return false;
    }
    cable.pulled = writeUdc(cable.udcFile, "", error);
    return cable.pulled;
}

bool plugCable(UsbCable& cable, const std::string& farClient, const std::string& device,
               std::chrono::milliseconds limit, std::string& error)
{
    if (!writeUdc(cable.udcFile, cable.controller, error)) {
        return false;
    }
    cable.pulled = false;
    if (!waitUntil([&] { return sim::findClientPort(farClient).client >= 0 && access(device.c_str(), R_OK | W_OK) == 0; },
                   limit)) {
        error = "the interface did not come back within " + std::to_string(limit.count()) + " ms of plugging it in";
        return false;
    }
    return true;
}

// The cable of the USB MIDI interface in the ALSA guest
// (tests/alsa-vm/usb-interface): a USB gadget bound to the kernel's virtual
// USB controller through its UDC file. An empty line written there unbinds
// the gadget, as a pulled cable takes an interface away: both of its sound
// cards go, with the interface's sequencer port and the gadget's raw device.
// The controller's name written there again plugs it back in.
#pragma once

#include <chrono>
#include <string>

struct UsbCable {
    std::string udcFile;    // e.g. /sys/kernel/config/usb_gadget/qdmidi/UDC
    std::string controller; // what was bound before the pull, e.g. dummy_udc.0
    bool pulled = false;
};

// Pulls the cable; false, with the reason in `error`, when the file cannot
// be read or written or nothing was bound.
bool pullCable(UsbCable& cable, std::string& error);

// Plugs it back in and waits, at most `limit`, until the interface is back:
// the sequencer client `farClient` lists its port again and `device`, the
// gadget's raw device, is there. False, with the reason, otherwise.
bool plugCable(UsbCable& cable, const std::string& farClient, const std::string& device,
               std::chrono::milliseconds limit, std::string& error);

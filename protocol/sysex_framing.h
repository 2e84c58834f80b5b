// The framing that every message to the handheld shares: a Universal
// Non-Real-Time SysEx message in the File Dump's family (sub-ID 07).
#pragma once

namespace qdlink {

constexpr unsigned char sysexStart = 0xF0;
constexpr unsigned char universalNonRealTime = 0x7E;
constexpr unsigned char fileDumpSubId = 0x07;
constexpr unsigned char sysexEnd = 0xF7;

} // namespace qdlink

/*
 * Works out what leaves the handheld and when, purely from the times passed in, without a clock, a
 * thread or a lock. Answers, unasked messages and bank messages all pass through `pending`, which
 * is served from the front. A transport calls nextMessage to look at the front, sends it, and then
 * calls messageSent, which removes it and moves the line's time on. A bank enters `pending` a
 * message at a time, so answers can go out between its messages.
 */
#include "sim/answer_schedule.h"

#include <algorithm>
#include <utility>

namespace sim {

namespace {

constexpr double microsecondsPerMillisecond = 1000;

// Puts the next bank message in line once the one before it has left.
void queueBankMessage(AnswerSchedule& s)
{
    if (s.bankQueued || s.bankNext >= s.bank.size()) {
        return;
    }
    s.pending.push_back({s.bankDue, s.bank[s.bankNext], true});
    s.bankQueued = true;
}

// The handheld's own messages go in line, due at `now`.
void queueUnasked(AnswerSchedule& s, double now)
{
    for (Bytes& message : s.unasked) {
        s.pending.push_back({now, std::move(message), false});
    }
    s.unasked.clear();
}

// Moves the bank on after a message has left. With a gap of 500 us, a message sent at 10000 makes
// the next due at 10500; a bank pause of 20 ms at that point moves it to 30500.
void bankMessageSent(AnswerSchedule& s, double sentAt)
{
    const Bytes& message = s.bank[s.bankNext];
    if (messageKind(message) == MessageKind::BytePacket) {
        ++s.bankBytesSent;
    }
    s.bankQueued = false;
    ++s.bankNext;
    s.bankDue = sentAt + s.bankGapMicroseconds;
    // The bank's own pause comes after byte bankPauseAfterByte and the short
    // message that may follow it.
    const bool byteNext = s.bankNext == s.bank.size() || messageKind(s.bank[s.bankNext]) == MessageKind::BytePacket;
    if (byteNext && s.bankBytesSent == s.options.bankPauseAfterByte) {
        s.bankDue += microsecondsPerMillisecond * s.options.bankPauseMs;
    }
    if (s.bankNext == s.bank.size()) {
        // An empty bank with bankNext at 0 makes queueBankMessage return at once.
        s.bank.clear();
        s.bankNext = 0;
    }
}

} // namespace

AnswerSchedule makeAnswerSchedule(const DeviceOptions& options, bool wireSpeed, unsigned int bankGapMicroseconds)
{
    AnswerSchedule schedule;
    schedule.options = options;
    schedule.bankGapMicroseconds = bankGapMicroseconds;
    const double perByte = wireSpeed ? cableMicrosecondsPerByte : 0;
    schedule.toHandheld.microsecondsPerByte = perByte;
    schedule.fromHandheld.microsecondsPerByte = perByte;
    return schedule;
}

void takeReceived(AnswerSchedule& s, const Bytes& message, double at)
{
    // Unasked messages go in line first, so they leave ahead of the answers to this message.
    queueUnasked(s, at);
    // At wire speed on a free line, 10 bytes handed over at 0 arrive at 3200; with a delay of 5 ms
    // the replies are due at 8200.
    const double arrived = carry(s.toHandheld, at, message.size());
    const DeviceAnswer answer = answerMessage(s.options, s.device, message);
    // A late answer holds up everything after it, as a busy device would.
    const double due = arrived + microsecondsPerMillisecond * answer.delayMs;
    for (const Bytes& reply : answer.replies) {
        s.pending.push_back({due, reply, false});
    }
    if (answer.startBank) {
        s.bank = bankMessages(s.options);
        s.bankNext = 0;
        s.bankBytesSent = 0;
        s.bankDue = due + s.bankGapMicroseconds;
        s.bankQueued = false;
    }
}

void takeUnasked(AnswerSchedule& s, Bytes message)
{
    s.unasked.push_back(std::move(message));
}

bool nextMessage(AnswerSchedule& s, double now, NextMessage& next)
{
    queueUnasked(s, now);
    queueBankMessage(s);
    if (s.pending.empty()) {
        return false;
    }
    const Outgoing& front = s.pending.front();
    // The front is copied, not removed, so asking again before messageSent gives the same message.
    next.bytes = front.bytes;
    next.start = lineStart(s.fromHandheld, front.due);
    next.done = bytesArrived(s.fromHandheld, next.start, front.bytes.size());
    return true;
}

void messageSent(AnswerSchedule& s, double now)
{
    // Needs a message in `pending`, so call it only after nextMessage has returned true.
    const Outgoing& front = s.pending.front();
    const double done = carry(s.fromHandheld, front.due, front.bytes.size());
    // Read before pop_front, which destroys the element that `front` refers to.
    const bool bankMessage = front.bankMessage;
    s.pending.pop_front();
    if (bankMessage) {
        bankMessageSent(s, std::max(done, now));
    }
}

} // namespace sim

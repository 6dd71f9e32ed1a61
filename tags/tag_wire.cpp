/*
 * Carries length-prefixed messages over a stream socket, and turns a TrackTags into a message body
 * and back. SendMessage frames a body and pushes it out whole; ReceiveMessage takes the length,
 * checks it, then takes the body, both through ReceiveAll on one time budget. EncodeTags and
 * DecodeTags must name the same fields in the same order. A failed transfer can leave the stream
 * in the middle of a message, so the next length read from it would be wrong.
 */
#include "tag_wire.h"

#include <poll.h>
#include <sys/socket.h>

#include <QDataStream>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace tags {

namespace {

// The answer's layout: bump it with any change.
constexpr quint32 kAnswerVersion = 1;

// Reads exactly size bytes into data before the deadline; false when the time ran out, the other end
// went, or a read failed.
bool ReceiveAll(int fd, char* data, size_t size, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < size) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Kept at 0 or more: poll takes a negative wait as no limit, so a deadline just passed
            // would block forever.
            wait = static_cast<int>(std::max<int64_t>(left, 0));
        }
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, wait);
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        // Does not block even if poll's readiness proves false: EAGAIN goes back to poll with the
        // time that is left.
        const ssize_t got = ::recv(fd, data + done, size - done, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

QByteArray Framed(const QByteArray& body) {
    const auto length = static_cast<uint32_t>(body.size());
    QByteArray message(reinterpret_cast<const char*>(&length), sizeof length);
    return message + body;
}

QByteArray EncodeTags(const TrackTags& tags) {
    QByteArray body;
    QDataStream out(&body, QIODevice::WriteOnly);
    // Pinned on both sides, so the encoding does not follow the Qt release's default.
    out.setVersion(QDataStream::Qt_6_0);
    out << kAnswerVersion << tags.title << tags.artists << tags.album << static_cast<qint32>(tags.trackNumber)
        << tags.coverFile;
    return body;
}

std::optional<TrackTags> DecodeTags(const QByteArray& body) {
    QDataStream in(body);
    in.setVersion(QDataStream::Qt_6_0);
    quint32 version = 0;
    qint32 track = 0;
    TrackTags tags;
    in >> version >> tags.title >> tags.artists >> tags.album >> track >> tags.coverFile;
    // Bytes left over after the last field also make the answer malformed.
    if (in.status() != QDataStream::Ok || version != kAnswerVersion || !in.atEnd()) return std::nullopt;
    tags.trackNumber = track;
    return tags;
}

bool SendMessage(int fd, const QByteArray& body) {
    const QByteArray message = Framed(body);
    qsizetype done = 0;
    while (done < message.size()) {
        const ssize_t sent = ::send(fd, message.constData() + done, static_cast<size_t>(message.size() - done),
                                    MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        done += sent;
    }
    return true;
}

std::optional<QByteArray> ReceiveMessage(int fd, qsizetype mostBytes, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    uint32_t length = 0;
    if (!ReceiveAll(fd, reinterpret_cast<char*>(&length), sizeof length, timeoutMs)) return std::nullopt;
    // Checked before the body is allocated, so a bogus length costs no memory.
    if (length > static_cast<uint64_t>(mostBytes)) return std::nullopt;
    int left = -1;
    if (timeoutMs >= 0) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // The body gets what the length left over: of 1000 ms with 300 spent, 700.
        left = static_cast<int>(std::max<int64_t>(timeoutMs - spent, 0));
    }
    QByteArray body(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (length > 0 && !ReceiveAll(fd, body.data(), length, left)) return std::nullopt;
    return body;
}

}  // namespace tags

// What the tag reader process and the player say to each other over a stream socket: a request is a
// file's path, an answer the tags read from it. Each message is a 4-byte length (native order) and
// that many bytes; an answer longer than kMostAnswerBytes is a broken reader's, and refused.
#pragma once

#include <QByteArray>

#include <optional>

#include "track_tags.h"

namespace tags {

constexpr qsizetype kMostPathBytes = 4096;
constexpr qsizetype kMostAnswerBytes = 256 * 1024;

// The bytes of one message: its length, then its body.
QByteArray Framed(const QByteArray& body);
// The tags an answer's body carries; nothing when it is not a well-formed answer.
QByteArray EncodeTags(const TrackTags& tags);
std::optional<TrackTags> DecodeTags(const QByteArray& body);

// Sends a whole message on fd (a socket: no SIGPIPE when the other end has gone); false when it could
// not.
bool SendMessage(int fd, const QByteArray& body);
// Receives one message of at most mostBytes, waiting at most timeoutMs in all (-1: for as long as it
// takes); nothing when the time ran out, the other end went, or the message is too long.
std::optional<QByteArray> ReceiveMessage(int fd, qsizetype mostBytes, int timeoutMs);

}  // namespace tags

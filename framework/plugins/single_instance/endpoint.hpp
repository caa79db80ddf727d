#pragma once
// The single-instance endpoint: a Unix-domain stream socket that only its owner's processes may use.
//
// Who may talk to whom is decided by the user id, on both sides: a launch trusts an endpoint only when
// the socket file and the process listening on it belong to its own user, and the listener drops every
// connection whose peer is another user. An endpoint of another user is never deleted.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "framework/plugins/single_instance/message.hpp"
#include "framework/unique_fd.hpp"

namespace mekado::fw::single_instance {

// This launch is the first: it listens at the endpoint.
struct Listening {
  UniqueFd socket;
};
// Another instance runs and has been handed this launch's message.
struct HandedOver {};
// The endpoint cannot be used (another user's, no permission, ...): run alone, without listening.
struct Unavailable {
  std::string reason;
};
using Claim = std::variant<Listening, HandedOver, Unavailable>;

// Connects to a running instance and hands it `message`, or takes the endpoint over when nobody
// listens there. Launches that race for the endpoint agree through a lock file beside it, so exactly
// one of them ends up listening.
Claim claim_endpoint(const std::string& path, const Message& message);

// How long one connection may take to deliver its message; a silent peer is dropped after that.
inline constexpr std::chrono::milliseconds message_deadline{2000};

// Accepts connections on `listener` for as long as it can and calls `on_message` for every well-formed
// message from a process of the same user. Returns only when the socket stops accepting.
void serve(const UniqueFd& listener, const std::function<void(Message)>& on_message,
           std::chrono::milliseconds deadline = message_deadline);

// Reads one connection up to its end, within `deadline`. Nothing when it is too slow, too long or
// malformed.
std::optional<Message> read_message(int connection, std::chrono::milliseconds deadline);

}  // namespace mekado::fw::single_instance

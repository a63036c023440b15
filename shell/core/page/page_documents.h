#pragma once
// Who is calling. A web view's address moves to a redirect target while the old document still
// runs, so calls are never judged by it. Instead each committed top-frame document gets a token
// when it starts, the transport stamps every call with its document's token, and a call is
// judged by the address recorded for that token. A token other than the current document's
// names no caller: the call carries no address and the gate refuses it like any other page that
// fits no grant. Replies and events go only to the document that is current when they are sent.
#include <string>
#include <string_view>

namespace shell::detail {

class PageDocuments {
  public:
    // Every token has this many characters, so a call message can lead with it.
    static constexpr std::size_t token_size = 32;

    // A new top-frame document at url became current; its token (unguessable, never reused).
    std::string begin(std::string url);
    // The current document is gone with all it held (its process ended): no document is current
    // until the next one begins.
    void end();
    // The address recorded for token when it is the current document's, else empty.
    std::string caller_url(std::string_view token) const;
    bool is_current(std::string_view token) const;
    const std::string& current_token() const { return token_; }
    // The current document's address; empty before the first document.
    const std::string& current_url() const { return url_; }

  private:
    std::string token_;
    std::string url_;
};

} // namespace shell::detail

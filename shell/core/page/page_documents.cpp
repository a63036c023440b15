#include "page/page_documents.h"

#include <random>

namespace shell::detail {
namespace {

std::string new_token() {
    static std::random_device random;
    static constexpr char hex[] = "0123456789abcdef";
    std::string token;
    while (token.size() < PageDocuments::token_size) {
        auto word = random();
        for (int nibble = 0; nibble < 8; ++nibble, word >>= 4)
            token += hex[word & 0xf];
    }
    return token;
}

} // namespace

std::string PageDocuments::begin(std::string url) {
    token_ = new_token();
    url_ = std::move(url);
    return token_;
}

void PageDocuments::end() {
    token_.clear();
    url_.clear();
}

std::string PageDocuments::caller_url(std::string_view token) const {
    return is_current(token) ? url_ : std::string();
}

bool PageDocuments::is_current(std::string_view token) const {
    return !token.empty() && token == token_;
}

} // namespace shell::detail

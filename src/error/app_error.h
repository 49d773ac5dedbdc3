// AppError: the application's one error value. Operations answer a result or
// an AppError; the display text is the only form in which it leaves the back
// end (a failing command answers it to the page unchanged).
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quorvel {

class AppError {
  public:
    enum class Kind {
        Unspecified,
        ExtensionFile,
        ExtensionFileNotFound,
        Message,
        Validation,
        CredentialDecryption,
        Storage,
        NotConnected,
    };

    // Shown as the empty text; the reason is for tests and diagnostics only.
    static AppError unspecified(std::string reason = {}) {
        return AppError(Kind::Unspecified, std::move(reason));
    }
    static AppError extension_file(std::string file_name, std::string message) {
        return AppError(Kind::ExtensionFile, std::move(file_name), std::move(message));
    }
    static AppError extension_file_not_found(std::string file_name) {
        return AppError(Kind::ExtensionFileNotFound, std::move(file_name));
    }
    static AppError message(std::string text) { return AppError(Kind::Message, std::move(text)); }
    static AppError validation(std::string label, std::string message) {
        return AppError(Kind::Validation, std::move(label), std::move(message));
    }
    static AppError credential_decryption(std::string credential_id) {
        return AppError(Kind::CredentialDecryption, std::move(credential_id));
    }
    static AppError storage(std::string text) { return AppError(Kind::Storage, std::move(text)); }
    static AppError not_connected() { return AppError(Kind::NotConnected); }

    Kind kind() const { return kind_; }
    // The first carried text: file name, message, label, credential id, or
    // the reason of an Unspecified error.
    const std::string& first() const { return first_; }
    // The second carried text: the message of ExtensionFile and Validation.
    const std::string& second() const { return second_; }

    // The text the page sees.
    std::string display() const;

    // Equal as the page and the code tell them apart: an Unspecified error's
    // reason does not count.
    bool operator==(const AppError& o) const {
        if (kind_ != o.kind_) return false;
        return kind_ == Kind::Unspecified || (first_ == o.first_ && second_ == o.second_);
    }

  private:
    explicit AppError(Kind kind, std::string first = {}, std::string second = {})
        : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

    Kind kind_;
    std::string first_;
    std::string second_;
};

template <class T>
using AppResult = std::expected<T, AppError>;

// Failures of the lower layers that carry only a text.
template <class T>
using TextResult = std::expected<T, std::string>;

inline std::unexpected<AppError> fail(AppError e) {
    return std::unexpected(std::move(e));
}
inline std::unexpected<std::string> fail_text(std::string text) {
    return std::unexpected(std::move(text));
}

}  // namespace quorvel

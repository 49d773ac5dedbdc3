/*
 * Turns an error's kind and its one or two carried texts into the single text the page sees.
 */
#include "error/app_error.h"

namespace quorvel {

std::string AppError::display() const {
    switch (kind_) {
        case Kind::Unspecified:
            return {};
        case Kind::ExtensionFile:
            return "Extension file " + first_ + " error: " + second_;
        case Kind::ExtensionFileNotFound:
            return "Extension file " + first_ + " was not found";
        case Kind::Message:
        case Kind::Storage:
            return first_;
        case Kind::CredentialDecryption:
            return "Credential " + first_ + " decryption with password failed";
        case Kind::Validation:
            // The label stays out of the text; code that needs it reads first(). Storage and
            // Message, by contrast, show their first text as it is.
            return second_;
        case Kind::NotConnected:
            return "Not connected to database";
    }
    return {};
}

}  // namespace quorvel

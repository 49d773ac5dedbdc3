// The program's cryptography in one include: the application password's
// Argon2id hash and the AES-256-GCM encryption of credential parameters.
#pragma once

#include "util/encrypt/cipher.h"    // IWYU pragma: export
#include "util/encrypt/password.h"  // IWYU pragma: export

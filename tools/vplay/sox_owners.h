// Owners for what libsox hands out: a file it reads or writes, an effects chain.
#pragma once

#include <sox.h>

#include "owners.h"

#include <memory>

using sox_file = std::unique_ptr<sox_format_t, released_by<sox_close>>;
using sox_chain = std::unique_ptr<sox_effects_chain_t, released_by<sox_delete_effects_chain>>;

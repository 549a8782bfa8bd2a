// The -c dialogue.
#pragma once

[[noreturn]] void configure();

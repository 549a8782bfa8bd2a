// The pseudo-random generator: values 0 to 32767 from a 16-bit seed, the same
// sequence on every host and compiler.
#pragma once

constexpr int RANDOM_MAX = 32767;

void seed_random(unsigned int seed);
int draw_random();
// Index of the entry chosen by value r among k candidates.
int random_index(int r, int k);

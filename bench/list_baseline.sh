#!/bin/sh
# The same list play as a POSIX shell script.
for song in 1.voc 2.voc 3.voc 4.voc 5.voc; do
    (cd sb && ./vplay /q "$song")
done

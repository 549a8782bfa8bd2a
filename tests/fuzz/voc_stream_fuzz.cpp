// Fuzzes the reading of a file once, as from a pipe, on arbitrary bytes: its
// first bytes tell a VOC file, and the walk of it as a stream, read in
// pieces, plays what the walk of the same file that can seek plays, and
// finds a fault where that one does.
#include "walk_in_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The source reads this much to tell the kind, and hands it on.
    unsigned char head[voc::SIGNATURE_LENGTH];
    memory_file piped{data, size};
    size_t head_length = 0;
    for (size_t n = 1; head_length < sizeof head && n > 0; head_length += n)
        n = read_memory(&piped, head + head_length, sizeof head - head_length);
    require(head_length == (size < sizeof head ? size : sizeof head));
    if (!voc::is_voc(head, head_length))
        return 0;

    voc::walk streamed;
    voc::start(streamed, stream_input(piped), head, head_length, tape, sizeof tape);
    const auto no_check = [](const voc::piece&, const std::string&, uint64_t) {};
    const played from_pipe = play_walk(streamed, no_check);
    require(!from_pipe.whole || piped.at == size || streamed.ended);

    memory_file f{data, size};
    voc::walk seeking;
    voc::start(seeking, file_input(f), nullptr, 0);
    const played from_file = play_walk(seeking, no_check);
    require(from_pipe.pieces == from_file.pieces && from_pipe.whole == from_file.whole);
    // Where a block is cut short, a stream finds it at the end, perhaps after another fault.
    if (from_pipe.whole)
        require((streamed.first_fault.what == voc::problem::none) == (seeking.first_fault.what == voc::problem::none));
    return 0;
}

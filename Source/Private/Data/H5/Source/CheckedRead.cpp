/*
 * Reads a dataset in two passes: its chunk records are first compared with its shape, filters and
 * the file's size, then H5Dread fills the buffer. ReadCheckedElements walks the chunk grid; for
 * the chunk at each position StoredSize predicts the size on disk where it can, and CheckInflates
 * unpacks deflated data into scratch memory. A mismatch found in the first pass throws through
 * Damaged before the buffer is written. A dataset whose layout is not chunked goes straight to
 * H5Dread.
 */
#include "CheckedRead.h"

#include "Limits.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZR::Data::H5 {

namespace {

// Why the deflate stream of a chunk is damaged, or nothing: it must end within the stored
// bytes and give exactly the chunk's bytes. The library's own filter takes whatever a stream
// gives and reads past it.
std::string InflateProblem(const unsigned char* stored, std::uint64_t size, std::uint64_t expected) {
    // The spare byte tells too much output from a stream cut short. With 4096 expected, a stream
    // that fills all 4097 gave too much, while one cut right after its 4096th byte leaves
    // avail_out at 1.
    std::vector<unsigned char> out(static_cast<std::size_t>(expected) + 1);
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(stored);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data();
    // The cast keeps the value: a chunk is at most MaxChunkBytes, plus four bytes for a checksum
    // that ran before deflate.
    stream.avail_out = static_cast<uInt>(out.size());
    int status = inflateInit(&stream);
    if (status == Z_OK)
        status = inflate(&stream, Z_FINISH);
    const std::uint64_t produced = stream.total_out;
    inflateEnd(&stream);
    // zlib answers Z_STREAM_END only after the stream's own checksum has matched, so this covers
    // the content as well as the length. Stored bytes left over behind the stream are accepted.
    if (status == Z_STREAM_END && produced == expected)
        return {};
    if (status == Z_STREAM_END)
        return "a chunk inflates to " + std::to_string(produced) + " bytes instead of " + std::to_string(expected);
    if (status == Z_BUF_ERROR && stream.avail_out == 0)
        return "a chunk inflates to more than its " + std::to_string(expected) + " bytes";
    if (status == Z_BUF_ERROR)
        return "a chunk's compressed data ends within its stored " + std::to_string(size) + " bytes";
    return "a chunk's compressed data is damaged (zlib status " + std::to_string(status) + ")";
}

[[noreturn]] void Damaged(const std::string& reason) { throw std::runtime_error(reason); }

// What the filters make of a chunk's bytes, in pipeline order.
std::vector<H5Z_filter_t> Filters(hid_t properties) {
    const int count = H5Pget_nfilters(properties);
    // A chunk's filter mask has one bit per filter in a 32-bit unsigned, so a longer pipeline
    // could not be matched against it.
    if (count < 0 || count > 32)
        Damaged("its filter pipeline cannot be read");
    std::vector<H5Z_filter_t> filters;
    for (int i = 0; i < count; ++i) {
        unsigned flags = 0;
        size_t values = 0;
        const H5Z_filter_t id =
            H5Pget_filter2(properties, static_cast<unsigned>(i), &flags, &values, nullptr, 0, nullptr, nullptr);
        if (id < 0)
            Damaged("its filter pipeline cannot be read");
        filters.push_back(id);
    }
    return filters;
}

// The stored size of a chunk of `bytes` through the filters the mask leaves, when every
// one of them keeps the size known (shuffle keeps it, the checksum adds four bytes);
// 0 otherwise.
std::uint64_t StoredSize(const std::vector<H5Z_filter_t>& filters, unsigned mask, std::uint64_t bytes,
                         std::size_t upTo) {
    // For 4000 bytes through shuffle and the checksum this gives 4004; with mask 2 the checksum
    // was skipped and it gives 4000. A deflate that was not skipped gives 0.
    for (std::size_t i = 0; i < upTo && i < filters.size(); ++i) {
        if ((mask & (1u << i)) != 0)
            continue;
        if (filters[i] == H5Z_FILTER_FLETCHER32)
            bytes += 4;
        else if (filters[i] != H5Z_FILTER_SHUFFLE)
            return 0;
    }
    return bytes;
}

// Inflates the chunk at the offset as the library will, when the filters around deflate
// keep the sizes known: the checksum after it is taken off first, and the chunk must come out
// whole.
void CheckInflates(hid_t dataset, const std::vector<hsize_t>& offset, unsigned mask, hsize_t stored,
                   const std::vector<H5Z_filter_t>& filters, std::size_t deflateAt, std::uint64_t chunkBytes) {
    // Only the filters before deflate count here, as their output is what the stream must give
    // back. When one of them changes the size unpredictably, there is nothing to compare with.
    const std::uint64_t expected = StoredSize(filters, mask, chunkBytes, deflateAt);
    if (expected == 0)
        return;
    std::uint64_t input = stored;
    // Filters after deflate worked on its output. With shuffle, deflate and checksum and 1004
    // stored bytes, zlib gets 1000. After any other filter, shuffle included, the stored bytes are
    // no plain deflate stream and the check is given up.
    for (std::size_t i = deflateAt + 1; i < filters.size(); ++i) {
        if ((mask & (1u << i)) != 0)
            continue;
        if (filters[i] != H5Z_FILTER_FLETCHER32 || input < 4)
            return;
        input -= 4;
    }
    std::vector<unsigned char> raw(static_cast<std::size_t>(stored));
    std::uint32_t rawMask = 0;
    // H5Dread_chunk hands over the bytes as stored, without running the filters.
    if (H5Dread_chunk(dataset, H5P_DEFAULT, offset.data(), &rawMask, raw.data()) < 0)
        Damaged("a chunk cannot be read: " + TakeErrorText());
    if (const std::string problem = InflateProblem(raw.data(), input, expected); !problem.empty())
        Damaged(problem);
}

} // namespace

// Takes no LibraryLock, so the caller must hold it. The buffer needs room for every element at the
// size of memoryType, because H5Dread is given no length; the dimensions must be those of the
// dataspace, as the chunk grid is worked out from them.
void ReadCheckedElements(hid_t dataset, hid_t memoryType, const std::vector<std::uint64_t>& dimensions,
                         std::uint64_t fileSize, void* buffer) {
    const Handle properties(H5Dget_create_plist(dataset));
    const Handle fileType(H5Dget_type(dataset));
    if (!properties.IsValid() || !fileType.IsValid())
        Damaged("its creation properties cannot be read");
    if (H5Pget_layout(properties.Get()) == H5D_CHUNKED) {
        hsize_t chunk[MaxRank + 1] = {};
        const int rank = H5Pget_chunk(properties.Get(), MaxRank + 1, chunk);
        // The loops below use one subscript for both chunk and dimensions, so the ranks must
        // agree. A failed call gives a negative rank and is refused here too.
        if (rank != static_cast<int>(dimensions.size()))
            Damaged("its chunks have " + std::to_string(rank) + " dimensions and its dataspace " +
                    std::to_string(dimensions.size()));
        std::uint64_t chunkBytes = H5Tget_size(fileType.Get());
        std::uint64_t positions = 1;
        for (int i = 0; i < rank; ++i) {
            // Dividing the limit keeps the product from overflowing, and the zero test must come
            // first because the size is a divisor.
            if (chunk[i] == 0 || chunkBytes > MaxChunkBytes / chunk[i])
                Damaged("a chunk is larger than the limit of " + std::to_string(MaxChunkBytes) +
                        " bytes (MaxChunkBytes)");
            chunkBytes *= chunk[i];
            // Rounds up, so a partial chunk at the edge counts: dimensions 10 by 7 in chunks of 4
            // by 4 give 3 * 2 = 6 positions. One empty dimension makes the total 0, and it stays
            // 0.
            const std::uint64_t along = (dimensions[static_cast<std::size_t>(i)] + chunk[i] - 1) / chunk[i];
            positions = along == 0 ? 0 : positions * along;
            if (positions > MaxChunks)
                Damaged("it has more than " + std::to_string(MaxChunks) + " chunks (MaxChunks)");
        }
        hsize_t recorded = 0;
        const Handle space(H5Dget_space(dataset));
        if (!space.IsValid() || H5Dget_num_chunks(dataset, space.Get(), &recorded) < 0)
            Damaged("its chunk index cannot be read");
        // Surplus records would belong to no position of the grid, and the walk below would never
        // meet them. Fewer records are fine, since a chunk never written has none.
        if (recorded > positions)
            Damaged("its chunk index holds " + std::to_string(recorded) + " records where the dataspace has " +
                    std::to_string(positions) + " chunks");
        const std::vector<H5Z_filter_t> filters = Filters(properties.Get());
        // The pipeline's length stands for "no deflate"; otherwise the first deflate is taken.
        std::size_t deflateAt = filters.size();
        for (std::size_t i = 0; i < filters.size(); ++i)
            if (filters[i] == H5Z_FILTER_DEFLATE && deflateAt == filters.size())
                deflateAt = i;
        // Three filters give binary 111. A full 32 is handled apart because shifting by the whole
        // width is undefined.
        const unsigned pipeline = filters.size() >= 32 ? ~0u : (1u << filters.size()) - 1;
        // Chunks that reach past the dataspace may be stored without the filters, which their
        // records do not say: the dataset's option does.
        unsigned options = 0;
        if (H5Pget_chunk_opts(properties.Get(), &options) < 0)
            Damaged("its chunk options cannot be read");
        const bool edgesUnfiltered = (options & H5D_CHUNK_DONT_FILTER_PARTIAL_CHUNKS) != 0;
        // Every chunk position, looked up in the index: what it says of the chunk there.
        std::vector<hsize_t> offset(static_cast<std::size_t>(rank), 0);
        for (std::uint64_t n = 0; n < positions; ++n) {
            unsigned mask = 0;
            haddr_t address = HADDR_UNDEF;
            hsize_t stored = 0;
            if (H5Dget_chunk_info_by_coord(dataset, offset.data(), &mask, &address, &stored) < 0)
                Damaged("its chunk index cannot be read");
            if (address != HADDR_UNDEF) {
                if ((mask & ~pipeline) != 0)
                    Damaged("a chunk's record skips filters the dataset does not have");
                // With dimension 10 and chunk size 4, the chunk at offset 8 ends at 12 and is
                // partial. Setting every mask bit makes the checks below expect its plain size and
                // no deflate stream.
                if (edgesUnfiltered)
                    for (std::size_t d = 0; d < offset.size(); ++d)
                        if (offset[d] + chunk[d] > dimensions[d])
                            mask = pipeline;
                // Comparing the address first keeps the subtraction from wrapping, where address +
                // stored could overflow.
                if (stored == 0 || address > fileSize || stored > fileSize - address)
                    Damaged("a chunk's record points past the end of the file");
                const std::uint64_t known = StoredSize(filters, mask, chunkBytes, filters.size());
                if (known != 0 && stored != known)
                    Damaged("a chunk stores " + std::to_string(stored) + " bytes where its filters leave " +
                            std::to_string(known));
                if (deflateAt < filters.size() && (mask & (1u << deflateAt)) == 0)
                    CheckInflates(dataset, offset, mask, stored, filters, deflateAt, chunkBytes);
            }
            // Steps like an odometer, last dimension first: for 10 by 7 in 4 by 4 chunks, (0,0),
            // (0,4), (4,0) and on to (8,4). The count n ends the walk, as the offset then wraps to
            // zero.
            for (std::size_t d = offset.size(); d-- > 0;) {
                offset[d] += chunk[d];
                if (offset[d] < dimensions[d])
                    break;
                offset[d] = 0;
            }
        }
    }
    if (H5Dread(dataset, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer) < 0) {
        const std::string text = TakeErrorText();
        Damaged(text.empty() ? "its data cannot be read" : text);
    }
}

} // namespace ZR::Data::H5

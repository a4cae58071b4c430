// The writer's blocks and what a sink beside it sees of them.

#include "platform/block_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/file_handles.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_folder.h"

namespace {

// The cases and bounds below are sized from the writer's own block size, so they keep crossing
// block edges if that size changes.
constexpr std::size_t kBlock = TBlockWriter::kBlockSize;

// One parameter set: the name for the test's suffix and printout, and the lengths of the
// successive Append calls.
struct PiecesCase {
    const char* name;
    std::vector<std::size_t> pieces;  // sizes of the pieces appended, in order
};

// GoogleTest prints a parameter with PrintTo in failure messages; only the name is shown, not the
// list of sizes.
void PrintTo(const PiecesCase& aCase, std::ostream* aOut)
{
    *aOut << aCase.name;
}

// transfer_sized_pieces appends three pieces of 512 << 10 = 524288 bytes each; the other sizes are
// set against one block.
const PiecesCase kPiecesCases[] = {
    {"nothing", {}},
    {"a_few_bytes", {3}},
    {"transfer_sized_pieces", {512 << 10, 512 << 10, 512 << 10}},
    {"exactly_a_block", {kBlock}},
    // Pieces of a block or more went straight to the file once: the sink
    // must see them all the same.
    {"one_piece_bigger_than_a_block", {2 * kBlock + 3}},
    {"small_then_big_then_small", {5, kBlock + 1, 7}},
};

class BlockWriterPieces : public ::testing::TestWithParam<PiecesCase> {};

TEST_P(BlockWriterPieces, FileAndSinkGetEveryByteInOrder)
{
    // Each case runs twice, without and with a sink, each time in a fresh scratch folder and file
    // so the runs share no bytes.
    for (const bool withSink : {false, true}) {
        SCOPED_TRACE(withSink ? "with a sink" : "no sink");
        ScratchFolder scratch;
        const auto path = scratch.Path() / "out.bin";
        const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(fd);
        std::string seen;
        std::size_t biggest = 0;
        TBlockWriter writer(fd.Get());
        if (withSink) {
            // The sink gets a block and how many of its bytes count, and returns a block for the
            // writer to fill next; this one copies those bytes out and hands the same block back.
            writer.SetBlockSink([&](TBlockWriter::TBlock aBlock, std::size_t aSize) {
                seen.append(reinterpret_cast<const char*>(aBlock.get()), aSize);
                // Kept to check afterwards that no call passed more than one block.
                biggest = std::max(biggest, aSize);
                // The writer must fill the block it gets back, not read old bytes from it.
                std::fill_n(aBlock.get(), kBlock, std::uint8_t{0xEE});
                return aBlock;
            });
        }
        std::string appended;
        for (const std::size_t size : GetParam().pieces) {
            std::string piece(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                piece[i] = static_cast<char>('a' + (appended.size() + i) % 23);
            ASSERT_TRUE(writer.Append(piece.data(), piece.size()));
            appended += piece;
        }
        // Flush writes out a last block that is only partly filled.
        ASSERT_TRUE(writer.Flush());
        EXPECT_EQ(writer.Written(), appended.size());
        EXPECT_EQ(ReadFileBytes(path), appended);
        if (withSink) {
            EXPECT_EQ(seen, appended);
            EXPECT_LE(biggest, kBlock);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pieces, BlockWriterPieces, ::testing::ValuesIn(kPiecesCases),
                         [](const auto& aInfo) { return std::string(aInfo.param.name); });

TEST(BlockWriter, PositionedWritersFillTheirPartsOfOneDescriptor)
{
    ScratchFolder scratch;
    const auto path = scratch.Path() / "out.bin";
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    // Parts written back to front and interleaved, one of them past a block,
    // must each land at their own offset; the descriptor's offset stays put.
    const std::string first(kBlock + 5, 'a');
    const std::string second(7, 'b');
    const std::string third(kBlock * 2 + 1, 'c');
    // Offsets are 0, kBlock + 5 and kBlock + 12, each part right after the one before it.
    TBlockWriter writeFirst(fd.Get(), 0);
    TBlockWriter writeSecond(fd.Get(), first.size());
    TBlockWriter writeThird(fd.Get(), first.size() + second.size());
    // Ten bytes, less than a block, stay in the writer until the rest and the flush arrive.
    ASSERT_TRUE(writeThird.Append(third.data(), 10));
    ASSERT_TRUE(writeSecond.Append(second.data(), second.size()));
    ASSERT_TRUE(writeFirst.Append(first.data(), first.size()));
    ASSERT_TRUE(writeThird.Append(third.data() + 10, third.size() - 10));
    ASSERT_TRUE(writeThird.Flush());
    ASSERT_TRUE(writeSecond.Flush());
    ASSERT_TRUE(writeFirst.Flush());
    EXPECT_EQ(ReadFileBytes(path), first + second + third);
    // The writers place their bytes at their own offsets, so the descriptor's offset is still 0.
    EXPECT_EQ(::lseek(fd.Get(), 0, SEEK_CUR), 0);
}

TEST(BlockWriter, FullDeviceFailsAndTheSinkSeesNothingUnwritten)
{
    // Every write to /dev/full fails with ENOSPC.
    const UniqueFd fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    TBlockWriter writer(fd.Get());
    std::size_t seen = 0;
    writer.SetBlockSink([&](TBlockWriter::TBlock aBlock, std::size_t aSize) {
        seen += aSize;
        return aBlock;
    });
    const std::string piece(kBlock, 'x');
    // A whole block must be written out, and that write fails.
    EXPECT_FALSE(writer.Append(piece.data(), piece.size()));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_FALSE(writer.Append("y", 1)) << "a failed writer stays failed";
    // The sink is never called, since no block reached the file.
    EXPECT_EQ(seen, 0u);
}

}  // namespace

/*
 * Gathers appended pieces into one buffer of kBlockSize bytes and writes each full block to the
 * descriptor, repeating short and interrupted writes until all is out. A positioned writer puts
 * each write at its starting offset plus the bytes written so far. A sink, when set, sees every
 * written block and returns the buffer to fill next.
 */
#include "platform/block_writer.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

bool TBlockWriter::Append(const void* aData, std::size_t aSize)
{
    if (mFailed)
        return false;
    const auto* data = static_cast<const std::uint8_t*>(aData);
    // A piece as big as a block goes out as it is, without a copy, unless
    // the sink must see it.
    if (mFill == 0 && aSize >= kBlockSize && !mSink)
        return WriteOut(data, aSize);
    while (aSize > 0) {
        // Made only when a piece is kept, so a writer that receives nothing but whole blocks never
        // allocates one.
        if (!mBuffer)
            mBuffer.reset(new std::uint8_t[kBlockSize]);  // written before it is read
        const std::size_t room = kBlockSize - mFill;
        const std::size_t take = aSize < room ? aSize : room;
        std::memcpy(mBuffer.get() + mFill, data, take);
        mFill += take;
        data += take;
        aSize -= take;
        // Example: with 500 KiB held, a 30 KiB piece fills the block with 12 KiB, writes it out,
        // and keeps the other 18 KiB.
        if (mFill == kBlockSize && !Flush())
            return false;
    }
    return true;
}

bool TBlockWriter::Flush()
{
    if (mFailed)
        return false;
    const std::size_t fill = mFill;
    // Emptied before the write, so a failed write is not sent again; WriteOut has marked the
    // writer failed by then.
    mFill = 0;
    if (fill == 0)
        return true;
    if (!WriteOut(mBuffer.get(), fill))
        return false;
    if (mSink)
        mBuffer = mSink(std::move(mBuffer), fill);
    return true;
}

bool TBlockWriter::WriteOut(const std::uint8_t* aData, std::size_t aSize)
{
    while (aSize > 0) {
        const ssize_t count = mPositioned
                                  ? ::pwrite(mFd, aData, aSize, static_cast<off_t>(mOffset + mWritten))
                                  : ::write(mFd, aData, aSize);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // Without this a write that takes nothing would leave errno unset and the loop would
            // never end.
            if (count == 0)
                errno = ENOSPC;  // a regular file that takes nothing is full
            mFailed = true;
            return false;
        }
        aData += count;
        aSize -= static_cast<std::size_t>(count);
        mWritten += static_cast<std::uint64_t>(count);
    }
    return true;
}

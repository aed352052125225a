// Raw deflate streams compressed in independent pieces on a pool of threads, as pigz does: a
// piece that continues a stream is primed with up to 32 KiB of the bytes before it as
// dictionary, and every piece but a stream's last ends on a byte boundary (sync flush), so the
// pieces of one stream joined in order are one standard stream. The CRC-32 of each piece is
// computed on the pool too. Small files share a job, so that a thread hand-off is paid per
// job of up to a block's worth of input, not per file.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pi::archive {

class BlockDeflater {
  public:
    static constexpr std::size_t dictionary_size = 32 * 1024;

    struct Piece {
        std::size_t tag = 0;              // the caller's: which stream
        bool first = false;               // the caller's: starts its stream
        bool last = false;                // ends its stream
        std::size_t dictionary = 0;       // bytes of input just before `offset` that prime the compressor
        std::size_t offset = 0, size = 0; // input
        std::size_t out_offset = 0, out_size = 0;
        std::uint32_t crc = 0; // of the input
    };

    struct Job {
        std::vector<unsigned char> input; // block_size plus a dictionary
        std::size_t used = 0;
        std::vector<Piece> pieces;
        std::vector<unsigned char> output;
        std::exception_ptr failure;
        std::size_t room() const { return input.size() - used; }

      private:
        friend class BlockDeflater;
        bool done = false;
    };

    // At most `max_jobs` jobs exist at once, which bounds the memory used.
    BlockDeflater(unsigned threads, std::size_t block_size, std::size_t max_jobs);
    ~BlockDeflater();
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // The job being filled, if any.
    Job* open_job() { return open_.get(); }
    // Starts a job to fill; only when !full() and no job is open.
    Job& new_job();
    // Hands the open job, if any, to the pool.
    void submit();
    bool full() const { return jobs_ >= max_jobs_; }
    bool idle() const { return order_.empty(); } // nothing submitted is outstanding
    // The oldest job submitted, once compressed. Only when !idle().
    std::unique_ptr<Job> take_done();
    void recycle(std::unique_ptr<Job> job);

  private:
    void work();
    void stop();

    std::size_t block_size_, max_jobs_, jobs_ = 0;
    std::unique_ptr<Job> open_;
    std::vector<std::unique_ptr<Job>> spare_;
    std::mutex m_;
    std::condition_variable work_cv_, done_cv_;
    std::deque<Job*> queue_;                 // to be compressed
    std::deque<std::unique_ptr<Job>> order_; // submitted, oldest first
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace pi::archive

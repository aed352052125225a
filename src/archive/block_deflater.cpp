#include "archive/block_deflater.h"

#include <zlib.h>

#include <stdexcept>

#include "archive/crc32.h"

namespace pi::archive {
namespace {

class Deflater {
  public:
    Deflater() {
        if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::bad_alloc();
    }
    ~Deflater() { deflateEnd(&z_); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    void compress(BlockDeflater::Job& job) {
        std::size_t out = 0;
        for (auto& p : job.pieces) {
            unsigned char* in = job.input.data() + p.offset;
            deflateReset(&z_);
            if (p.dictionary) deflateSetDictionary(&z_, in - p.dictionary, static_cast<uInt>(p.dictionary));
            // The bound covers a finished stream; a sync flush adds at most an empty stored block.
            std::size_t bound = deflateBound(&z_, static_cast<uLong>(p.size)) + 16;
            if (job.output.size() < out + bound) job.output.resize(out + bound);
            z_.next_in = in;
            z_.avail_in = static_cast<uInt>(p.size);
            z_.next_out = job.output.data() + out;
            z_.avail_out = static_cast<uInt>(job.output.size() - out);
            int flush = p.last ? Z_FINISH : Z_SYNC_FLUSH;
            for (;;) {
                int rc = deflate(&z_, flush);
                if (rc == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
                if (p.last ? rc == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) break;
                std::size_t used = job.output.size() - z_.avail_out;
                job.output.resize(job.output.size() * 2);
                z_.next_out = job.output.data() + used;
                z_.avail_out = static_cast<uInt>(job.output.size() - used);
            }
            p.out_offset = out;
            p.out_size = job.output.size() - z_.avail_out - out;
            out += p.out_size;
            p.crc = update_crc32(0, in, p.size);
        }
    }

  private:
    z_stream z_{};
};

} // namespace

BlockDeflater::BlockDeflater(unsigned threads, std::size_t block_size, std::size_t max_jobs)
    : block_size_(block_size), max_jobs_(max_jobs < 1 ? 1 : max_jobs) {
    if (threads < 1) threads = 1;
    try {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { work(); });
    } catch (...) {
        stop();
        throw;
    }
}

BlockDeflater::~BlockDeflater() { stop(); }

void BlockDeflater::stop() {
    {
        std::lock_guard lock(m_);
        stop_ = true;
    }
    work_cv_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

BlockDeflater::Job& BlockDeflater::new_job() {
    if (!spare_.empty()) {
        open_ = std::move(spare_.back());
        spare_.pop_back();
    } else {
        open_ = std::make_unique<Job>();
        open_->input.resize(dictionary_size + block_size_);
    }
    ++jobs_;
    return *open_;
}

void BlockDeflater::recycle(std::unique_ptr<Job> job) {
    job->used = 0;
    job->pieces.clear();
    job->failure = nullptr;
    job->done = false;
    spare_.push_back(std::move(job));
    --jobs_;
}

void BlockDeflater::submit() {
    if (!open_) return;
    {
        std::lock_guard lock(m_);
        queue_.push_back(open_.get());
        order_.push_back(std::move(open_));
    }
    work_cv_.notify_one();
}

std::unique_ptr<BlockDeflater::Job> BlockDeflater::take_done() {
    std::unique_lock lock(m_);
    done_cv_.wait(lock, [this] { return order_.front()->done; });
    auto job = std::move(order_.front());
    order_.pop_front();
    return job;
}

void BlockDeflater::work() {
    std::unique_ptr<Deflater> deflater;
    std::unique_lock lock(m_);
    for (;;) {
        work_cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        Job* job = queue_.front();
        queue_.pop_front();
        lock.unlock();
        try {
            if (!deflater) deflater = std::make_unique<Deflater>();
            deflater->compress(*job);
        } catch (...) {
            job->failure = std::current_exception();
        }
        lock.lock();
        job->done = true;
        done_cv_.notify_one();
    }
}

} // namespace pi::archive

// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/non_iid.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "sp800_90b/estimators.h"
#include "sp800_90b/multi_mmc.h"
#include "sp800_90b/threads.h"

namespace fipsctl::sp800_90b {
namespace {

// One piece of work on one sequence, and the estimates it gives (none for a part of MultiMMC).
struct Job {
  std::size_t sequence;
  std::function<std::vector<Estimate>()> work;
};

// Runs the jobs on up to `threads` threads, each taking the next job left; `progress`
// hears of each job done.
void run(const std::vector<Job> &jobs, unsigned threads, std::vector<std::vector<Estimate>> &results,
         const ProgressReport &progress) {
  std::vector<std::vector<Estimate>> found(jobs.size());
  std::atomic<std::size_t> next{0};
  std::mutex lock;  // guards done and the calls of progress
  std::size_t done = 0;
  run_workers(threads_for(threads, jobs.size()), [&] {
    for (std::size_t j = next++; j < jobs.size(); j = next++) {
      found[j] = jobs[j].work();
      if (!progress) continue;
      std::lock_guard<std::mutex> guard(lock);
      progress(++done, jobs.size());
    }
  });
  for (std::size_t j = 0; j < jobs.size(); ++j)
    for (Estimate &e : found[j]) results[jobs[j].sequence].push_back(std::move(e));
}

// The reference tool's order: MCV, collision, Markov, compression, t-tuple, LRS, then the predictors.
int rank_of(const std::string &name) {
  static const char *const kOrder[] = {"mcv", "collision", "markov", "compression", "t_tuple",
                                       "lrs", "multi_mcw", "lag",    "multi_mmc",   "lz78y"};
  for (int i = 0; i < 10; ++i)
    if (name == kOrder[i]) return i;
  return 10;
}

bool by_rank(const Estimate &a, const Estimate &b) { return rank_of(a.name) < rank_of(b.name); }

// The estimators of each sequence (all ten on a binary one, the seven that take
// any alphabet otherwise), every sequence's jobs in one pool. The long jobs go
// first so that the short ones fill in at the end: the big estimators of every
// sequence, then MultiMMC's models, one job each, then its scoreboards, then the
// quick estimators. A scoreboard is taken only after all its models were, so it
// waits at most for those still running on other threads.
std::vector<std::vector<Estimate>> estimates_of_each(const std::vector<const Samples *> &sequences,
                                                     unsigned threads, const ProgressReport &progress) {
  std::vector<Job> jobs;
  std::vector<std::unique_ptr<MultiMmc>> mmc;
  for (std::size_t q = 0; q < sequences.size(); ++q) {
    const Samples &s = *sequences[q];
    jobs.push_back({q, [&s] {
                      TupleEstimates t = tuple_estimates(s);
                      return std::vector<Estimate>{std::move(t.t_tuple), std::move(t.lrs)};
                    }});
    jobs.push_back({q, [&s] { return std::vector<Estimate>{lag(s)}; }});
    jobs.push_back({q, [&s] { return std::vector<Estimate>{lz78y(s)}; }});
    jobs.push_back({q, [&s] { return std::vector<Estimate>{multi_mcw(s)}; }});
  }
  for (std::size_t q = 0; q < sequences.size(); ++q) {
    MultiMmc *m = mmc.emplace_back(std::make_unique<MultiMmc>(*sequences[q])).get();
    for (std::size_t d = MultiMmc::kOrders; d >= 1; --d)
      jobs.push_back({q, [m, d] { return m->run_order(d), std::vector<Estimate>{}; }});
  }
  for (std::size_t q = 0; q < sequences.size(); ++q) {
    const MultiMmc *m = mmc[q].get();
    jobs.push_back({q, [m] { return std::vector<Estimate>{m->estimate()}; }});
  }
  for (std::size_t q = 0; q < sequences.size(); ++q) {
    const Samples &s = *sequences[q];
    jobs.push_back({q, [&s] { return std::vector<Estimate>{most_common_value(s)}; }});
    if (s.binary()) {
      jobs.push_back({q, [&s] { return std::vector<Estimate>{compression(s)}; }});
      jobs.push_back({q, [&s] { return std::vector<Estimate>{collision(s), markov(s)}; }});
    }
  }
  std::vector<std::vector<Estimate>> results(sequences.size());
  run(jobs, threads, results, progress);
  for (std::vector<Estimate> &r : results) std::sort(r.begin(), r.end(), by_rank);
  return results;
}

}  // namespace

double least(const std::vector<Estimate> &estimates, double bits) {
  double h = bits;
  for (const Estimate &e : estimates)
    if (e.applies) h = std::min(h, e.entropy);
  return h;
}

std::vector<Estimate> estimates_of(const Samples &s, unsigned threads, const ProgressReport &progress) {
  return std::move(estimates_of_each({&s}, threads, progress)[0]);
}

std::pair<std::vector<Estimate>, std::vector<Estimate>> estimates_of_both(const Samples &a, const Samples &b,
                                                                          unsigned threads,
                                                                          const ProgressReport &progress) {
  std::vector<std::vector<Estimate>> r = estimates_of_each({&a, &b}, threads, progress);
  return {std::move(r[0]), std::move(r[1])};
}

NonIidResult non_iid(const Samples &s, unsigned threads, const ProgressReport &progress) {
  NonIidResult r;
  r.bits = s.bits;
  if (s.binary()) {
    r.original = estimates_of(s, threads, progress);
  } else {
    const Samples bits = bit_string(s);
    std::tie(r.original, r.bitstring) = estimates_of_both(s, bits, threads, progress);
  }
  r.h_original = least(r.original, s.bits);
  r.h_bitstring = s.binary() ? 1.0 : least(r.bitstring, 1);
  r.entropy = s.binary() ? r.h_original : std::min(r.h_original, s.bits * r.h_bitstring);
  return r;
}

}  // namespace fipsctl::sp800_90b

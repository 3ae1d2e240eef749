// SPDX-License-Identifier: Apache-2.0
#include "sp800_90b/non_iid.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>

#include "sp800_90b/estimators.h"
#include "sp800_90b/threads.h"

namespace fipsctl::sp800_90b {
namespace {

using Job = std::function<std::vector<Estimate>()>;

// The estimators a sequence takes: all ten on a binary one, the seven that
// take any alphabet otherwise; the slowest first so that they start first.
std::vector<Job> jobs_for(const Samples &s) {
  std::vector<Job> jobs = {
      [&s] { return std::vector<Estimate>{multi_mmc(s)}; },
      [&s] { return std::vector<Estimate>{lz78y(s)}; },
      [&s] {
        TupleEstimates t = tuple_estimates(s);
        return std::vector<Estimate>{std::move(t.t_tuple), std::move(t.lrs)};
      },
      [&s] { return std::vector<Estimate>{lag(s)}; },
      [&s] { return std::vector<Estimate>{multi_mcw(s)}; },
      [&s] { return std::vector<Estimate>{most_common_value(s)}; },
  };
  if (s.binary()) {
    jobs.emplace_back([&s] { return std::vector<Estimate>{compression(s)}; });
    jobs.emplace_back([&s] { return std::vector<Estimate>{collision(s), markov(s)}; });
  }
  return jobs;
}

// Runs the jobs on up to `threads` threads; the results in the order of the jobs.
std::vector<std::vector<Estimate>> run(const std::vector<Job> &jobs, unsigned threads,
                                       const ProgressReport &progress) {
  std::vector<std::vector<Estimate>> results(jobs.size());
  std::atomic<std::size_t> next{0};
  std::mutex lock;  // guards done and the calls of progress
  std::size_t done = 0;
  run_workers(threads, [&] {
    for (std::size_t j = next++; j < jobs.size(); j = next++) {
      results[j] = jobs[j]();
      if (!progress) continue;
      std::lock_guard<std::mutex> guard(lock);
      progress(++done, jobs.size());
    }
  });
  return results;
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

}  // namespace

double least(const std::vector<Estimate> &estimates, double bits) {
  double h = bits;
  for (const Estimate &e : estimates)
    if (e.applies) h = std::min(h, e.entropy);
  return h;
}

std::vector<Estimate> estimates_of(const Samples &s, unsigned threads, const ProgressReport &progress) {
  const std::vector<Job> jobs = jobs_for(s);
  std::vector<Estimate> all;
  for (std::vector<Estimate> &some : run(jobs, threads_for(threads, jobs.size()), progress))
    for (Estimate &e : some) all.push_back(std::move(e));
  std::sort(all.begin(), all.end(), by_rank);
  return all;
}

NonIidResult non_iid(const Samples &s, unsigned threads, const ProgressReport &progress) {
  NonIidResult r;
  r.bits = s.bits;
  const Samples bits = s.binary() ? Samples{} : bit_string(s);
  std::vector<Job> jobs = jobs_for(s);
  const std::size_t own = jobs.size();
  if (!s.binary()) {
    std::vector<Job> more = jobs_for(bits);
    jobs.insert(jobs.end(), more.begin(), more.end());
  }
  std::vector<std::vector<Estimate>> results = run(jobs, threads_for(threads, jobs.size()), progress);
  for (std::size_t j = 0; j < results.size(); ++j)
    for (Estimate &e : results[j]) (j < own ? r.original : r.bitstring).push_back(std::move(e));
  std::sort(r.original.begin(), r.original.end(), by_rank);
  std::sort(r.bitstring.begin(), r.bitstring.end(), by_rank);
  r.h_original = least(r.original, s.bits);
  r.h_bitstring = s.binary() ? 1.0 : least(r.bitstring, 1);
  r.entropy = s.binary() ? r.h_original : std::min(r.h_original, s.bits * r.h_bitstring);
  return r;
}

}  // namespace fipsctl::sp800_90b

#include "tools/mkdata/mkdata.h"

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tools/mkdata/content_bubbles.h"
#include "tools/mkdata/content_credits.h"
#include "tools/mkdata/content_displacement.h"
#include "tools/mkdata/content_end.h"
#include "tools/mkdata/content_env_objects.h"
#include "tools/mkdata/content_fractal.h"
#include "tools/mkdata/content_intro.h"
#include "tools/mkdata/content_picture.h"
#include "tools/mkdata/content_tunnel.h"
#include "tools/mkdata/content_water.h"
#include "tools/mkdata/content_worm.h"
#include "tools/mkdata/module.h"
#include "tools/mkdata/preview.h"
#if __has_include("tools/mkdata/raytrace_data.h")
#include "tools/mkdata/raytrace_data.h"
#define VELMORA_HAVE_RAYTRACE_DATA 1
#endif

namespace fs = std::filesystem;

bool mkdata_build_tree(DataTree* tree, const std::string& stage_dir, int threads, std::string* error) {
  if (threads < 1) threads = 1;
  // Each job fills its own tree; the jobs are dealt to the workers in a fixed
  // order and merged in job order, so the result never depends on timing.
  std::vector<std::function<void(DataTree*)>> jobs = {
      [threads](DataTree* t) { content_fractal(t, threads); },
      content_intro,
      content_credits,
      content_water,
      content_displacement,
      content_bubbles,
      content_tunnel,
      content_env_objects,
      content_picture,
      content_worm,
      content_end,
      [](DataTree* t) { tree_add(t, "velmora.xm", xm_encode(build_module())); },
  };
  std::vector<DataTree> parts(jobs.size());
  std::vector<std::string> failures(jobs.size());
  auto worker = [&](int w) {
    for (size_t j = static_cast<size_t>(w); j < jobs.size(); j += static_cast<size_t>(threads)) {
      try {
        jobs[j](&parts[j]);
      } catch (const std::exception& e) {
        failures[j] = e.what();
      }
    }
  };
  // The fractal table spreads over all threads itself; the other jobs share
  // the workers meanwhile.
  std::vector<std::thread> pool;
  for (int w = 0; w < threads; w++) pool.emplace_back(worker, w);
  bool raytrace_ok = true;
#ifdef VELMORA_HAVE_RAYTRACE_DATA
  DataTree traced;
  {
    fs::path stage = fs::path(stage_dir) / ".mkdata-raytrace";
    std::error_code ec;
    fs::remove_all(stage, ec);
    fs::create_directories(stage / "data" / "rrm_vox", ec);
    fs::create_directories(stage / "data" / "trace2", ec);
    std::string rt_error;
    if (!write_raytracer_data(stage.string(), &rt_error)) {
      raytrace_ok = false;
      *error = "raytracer data: " + rt_error;
    } else if (!tree_read_dir(&traced, stage.string(), "data", &rt_error)) {
      raytrace_ok = false;
      *error = rt_error;
    }
    fs::remove_all(stage, ec);
  }
#else
  (void)stage_dir;
#endif
  for (auto& t : pool) t.join();
  for (size_t j = 0; j < jobs.size(); j++)
    if (!failures[j].empty()) {
      *error = failures[j];
      return false;
    }
  if (!raytrace_ok) return false;
  for (DataTree& part : parts)
    if (!tree_merge(tree, &part, error)) return false;
#ifdef VELMORA_HAVE_RAYTRACE_DATA
  if (!tree_merge(tree, &traced, error)) return false;
#endif
  return true;
}

bool mkdata_run(const MkdataOptions& options, std::string* error) {
  std::error_code ec;
  fs::create_directories(options.out_dir, ec);
  if (ec) {
    *error = "cannot create " + options.out_dir;
    return false;
  }
  DataTree tree;
  if (!mkdata_build_tree(&tree, options.out_dir, options.threads, error)) return false;
  // A fresh data folder each time, so nothing stale (a loose file left from
  // an earlier run next to the archives) can shadow what was just made.
  fs::remove_all(fs::path(options.out_dir) / "data", ec);
  bool ok = options.pack ? tree_write_packed(tree, options.out_dir, options.threads, error)
                         : tree_write_loose(tree, options.out_dir, error);
  if (!ok) return false;
  if (!options.loose_dir.empty()) {
    fs::remove_all(fs::path(options.loose_dir) / "data", ec);
    if (!tree_write_loose(tree, options.loose_dir, error)) return false;
  }
  if (!options.preview_dir.empty() && !preview_write(tree, options.preview_dir, error)) return false;
  return true;
}

#include "tools/mkdata/mkdata.h"

#include <cerrno>
#include <cstdlib>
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
    // A folder of the run's own (a fresh name), so that removing it again
    // cannot take anything that was there before.
    std::string pattern = (fs::path(stage_dir) / ".mkdata-raytrace-XXXXXX").string();
    std::error_code ec;
    fs::path stage = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    if (stage.empty()) ec = std::error_code(errno, std::generic_category());
    if (!stage.empty()) fs::create_directories(stage / "data" / "rrm_vox", ec);
    fs::create_directories(stage / "data" / "trace2", ec);
    std::string rt_error;
    if (stage.empty()) {
      raytrace_ok = false;
      *error = "cannot make a staging folder in " + stage_dir + ": " + ec.message();
    } else if (!write_raytracer_data(stage.string(), &rt_error)) {
      raytrace_ok = false;
      *error = "raytracer data: " + rt_error;
    } else if (!tree_read_dir(&traced, stage.string(), "data", &rt_error)) {
      raytrace_ok = false;
      *error = rt_error;
    }
    if (!stage.empty()) fs::remove_all(stage, ec);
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

bool mkdata_same_folder(const std::string& a, const std::string& b) {
  auto resolved = [](const std::string& path) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) p = fs::absolute(path, ec).lexically_normal();
    return p.filename().empty() ? p.parent_path() : p;  // "dir/" is "dir"
  };
  std::error_code ec;
  return resolved(a) == resolved(b) || fs::equivalent(a, b, ec);
}

bool mkdata_run(const MkdataOptions& options, std::string* error) {
  std::error_code ec;
  const bool made = !fs::exists(options.out_dir, ec);
  fs::create_directories(options.out_dir, ec);
  if (ec) {
    *error = "cannot create " + options.out_dir;
    return false;
  }
  // Both trees in one folder would replace each other's files (and each
  // run's record of what it wrote). The output folder exists by now, so a
  // link to it is recognised too.
  if (!options.loose_dir.empty() && mkdata_same_folder(options.out_dir, options.loose_dir)) {
    if (made) fs::remove(options.out_dir, ec);
    *error = "--loose " + options.loose_dir + " is the output folder itself; give it a folder of its own";
    return false;
  }
  DataTree tree;
  if (!mkdata_build_tree(&tree, options.out_dir, options.threads, error)) return false;
  // What an earlier run wrote and this one does not make is removed by the
  // writers (so no stale archive or loose file outlives its run); files that
  // no run of ours wrote are left alone.
  bool ok = options.pack ? tree_write_packed(tree, options.out_dir, options.threads, error)
                         : tree_write_loose(tree, options.out_dir, error);
  if (!ok) return false;
  if (!options.loose_dir.empty() && !tree_write_loose(tree, options.loose_dir, error)) return false;
  if (!options.preview_dir.empty() && !preview_write(tree, options.preview_dir, error)) return false;
  return true;
}

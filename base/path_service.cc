#include "base/path_service.h"

#include <unordered_map>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/lazy_instance.h"
#include "base/synchronization/lock.h"

namespace base {

namespace {

typedef std::unordered_map<int, FilePath> PathMap;

// One link of the provider chain. Links are only ever added at the front and
// never change afterwards, so the chain can be walked without the lock.
struct Provider {
  PathService::ProviderFunc func;
  Provider* next;
  int key_start;  // The keys asked of |func|: [key_start, key_end), or every
  int key_end;    // key when both are 0.
  bool is_static;
};

Provider base_provider = {PathProvider, nullptr, 0, 0, true};

Provider base_provider_win = {PathProviderWin, &base_provider, 0, 0, true};

struct PathData {
  PathData() : providers(&base_provider_win) {}

  Lock lock;
  PathMap cache;        // Answers given before.
  PathMap overrides;    // Paths set by Override().
  Provider* providers;  // The head of the chain.
};

// Lives until the process ends: paths may be asked for during shutdown.
LazyInstance<PathData>::Leaky g_path_data = LAZY_INSTANCE_INITIALIZER;

PathData* GetPathData() {
  return g_path_data.Pointer();
}

bool ProviderKnowsKey(const Provider* provider, int key) {
  if (!provider->key_start && !provider->key_end)
    return true;
  return key >= provider->key_start && key < provider->key_end;
}

}  // namespace

// static
bool PathService::Get(int key, FilePath* result) {
  // The current folder may change at any time.
  if (key == DIR_CURRENT)
    return GetCurrentDirectory(result);

  PathData* path_data = GetPathData();
  Provider* provider = nullptr;
  {
    AutoLock scoped_lock(path_data->lock);
    PathMap::const_iterator it = path_data->cache.find(key);
    if (it != path_data->cache.end()) {
      *result = it->second;
      return true;
    }
    it = path_data->overrides.find(key);
    if (it != path_data->overrides.end()) {
      path_data->cache[key] = it->second;
      *result = it->second;
      return true;
    }
    provider = path_data->providers;
  }

  // Without the lock: providers ask for other keys.
  FilePath path;
  for (; provider; provider = provider->next) {
    if (!ProviderKnowsKey(provider, key))
      continue;
    path.clear();
    if (provider->func(key, &path))
      break;
  }
  if (provider == nullptr || path.empty())
    return false;

  if (path.ReferencesParent()) {
    // Callers compare and display these paths: no "..".
    path = MakeAbsoluteFilePath(path);
    if (path.empty())
      return false;
  }
  *result = path;

  AutoLock scoped_lock(path_data->lock);
  path_data->cache[key] = path;
  return true;
}

// static
bool PathService::Override(int key,
                           const FilePath& path,
                           bool is_absolute,
                           bool create) {
  PathData* path_data = GetPathData();

  FilePath file_path = path;
  if (create && !PathExists(file_path) &&
      !CreateDirectoryAndGetError(file_path, nullptr)) {
    return false;
  }

  if (!is_absolute) {
    file_path = MakeAbsoluteFilePath(file_path);
    if (file_path.empty())
      return false;
  }

  AutoLock scoped_lock(path_data->lock);
  // Answers built from the old value (a folder below it) must not survive.
  path_data->cache.clear();
  path_data->overrides[key] = file_path;
  return true;
}

// static
bool PathService::Override(int key, const FilePath& path) {
  return Override(key, path, false, true);
}

// static
bool PathService::RemoveOverride(int key) {
  PathData* path_data = GetPathData();
  AutoLock scoped_lock(path_data->lock);
  if (path_data->overrides.erase(key) == 0)
    return false;
  path_data->cache.clear();
  return true;
}

// static
void PathService::RegisterProvider(ProviderFunc func,
                                   int key_start,
                                   int key_end) {
  PathData* path_data = GetPathData();
  Provider* provider = new Provider;
  provider->func = func;
  provider->key_start = key_start;
  provider->key_end = key_end;
  provider->is_static = false;

  AutoLock scoped_lock(path_data->lock);
  provider->next = path_data->providers;
  path_data->providers = provider;
}

}  // namespace base

/*
 * Ties a PathService override to the lifetime of an object: the constructor installs it, and the
 * destructor removes it by the stored key.
 */
#include "base/test/scoped_path_override.h"

#include "base/path_service.h"
#include "gtest/gtest.h"

namespace base {

ScopedPathOverride::ScopedPathOverride(int key, const FilePath& path)
    : key_(key) {
  EXPECT_TRUE(PathService::Override(key, path, /*is_absolute=*/true,
                                    /*create=*/false));
}

ScopedPathOverride::~ScopedPathOverride() {
  PathService::RemoveOverride(key_);
}

}  // namespace base

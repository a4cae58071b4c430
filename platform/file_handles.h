#pragma once
// The file owners live in base/file_handles.h; this name stays for code that
// still includes it. New code includes base/file_handles.h.
#include "base/file_handles.h"

#pragma once
// The text rules live in base/text.h; this name stays for code that still
// includes it. New code includes base/text.h.
#include "base/text.h"

#pragma once
// Planted: the lowest floor reaching up to the top.
#include "app/delegate.h"

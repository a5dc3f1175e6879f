#pragma once
// Planted: one subsystem reaching into another of its own floor.
#include "files/exchange.h"

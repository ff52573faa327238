// The whole slice of the host's effect interface the effect uses.
#pragma once

#include "platform/ae/pf_basic.h"
#include "platform/ae/pf_custom_ui.h"
#include "platform/ae/pf_host.h"
#include "platform/ae/pf_params.h"
#include "platform/ae/pf_smart_render.h"
#include "platform/ae/pf_suites.h"
#include "platform/ae/pf_world.h"

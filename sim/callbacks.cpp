// The host's callbacks: parameter checkout and checkin, registration, abort
// and progress, and the smart-render layer and output checkouts.
#include <algorithm>
#include <cstring>

#include "sim/host_impl.h"
#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

// The call running on this thread, set by invoke and read through current_call. Being
// thread_local, it lets calls on several threads run side by side without seeing each other's
// context.
thread_local CallContext* t_current = nullptr;

// Turns the opaque effect_ref back into the context whose constructor put its own address there. A
// null or a wrong magic gives nullptr, and the callbacks answer that with
// PF_Err_BAD_CALLBACK_PARAM without a complaint, since there is no context to record one in.
CallContext* context_of(PF_ProgPtr ref) {
    auto* ctx = reinterpret_cast<CallContext*>(ref);
    if (ctx == nullptr || ctx->magic != kContextMagic) return nullptr;
    return ctx;
}

// A time the effect gives in its own scale, in host time units.
bool host_time(CallContext& ctx, A_long time, A_u_long scale, const char* callback, double& t) {
    if (scale == 0) {
        ctx.complain(std::string(callback) + " was given time scale 0");
        return false;
    }
    // Done in double so that the product cannot overflow an integer and fractions survive: time 15
    // at scale 30 with a host scale of 600 gives 15 * 600 / 30 = 300.
    t = static_cast<double>(time) * static_cast<double>(ctx.host->options.time_scale) /
        static_cast<double>(scale);
    return true;
}

std::string index_text(int index) {
    return "index " + std::to_string(index);
}

// Looks up the definition and value under the host mutex, then builds the pixels or writes the
// value after releasing it. Only a call that succeeds is counted in param_checkouts, so the effect
// owes no checkin for a refused one.
PF_Err checkout_param(PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long /*step*/,
                      A_u_long time_scale, PF_ParamDef* param) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (param == nullptr) {
        ctx->complain("checkout_param without a record to fill (" + index_text(index) + ")");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    double t = 0;
    if (!host_time(*ctx, what_time, time_scale, "checkout_param", t)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    try {
        Host::Impl& h = *ctx->host;
        ParamDefinition def;
        Value value;
        std::shared_ptr<const Layer> layer;
        LayerCheckout record;
        {
            // A complaint made inside this block takes the context mutex while the host mutex is
            // held. The order is therefore host first, context second; code that holds the context
            // mutex must not go on to take the host's.
            std::lock_guard<std::mutex> lock(h.mutex);
            if (index < 0 || index >= static_cast<int>(h.defs.size())) {
                ctx->complain("checkout_param of " + index_text(index) + ", outside 0.." +
                              std::to_string(h.defs.size() - 1));
                return PF_Err_INVALID_INDEX;
            }
            // A private copy, because def is still used after the lock is released.
            def = h.defs[static_cast<std::size_t>(index)];
            // Strings point at the host's own copy, which lives as long as the host.
            *param = h.defs[static_cast<std::size_t>(index)].def();
            value = h.value_locked(index, t);
            record.via = CheckoutVia::Param;
            record.index = index;
            // The record keeps whole host time units, cut toward zero, while the value lookup uses
            // the exact t: time 1 at scale 3 with a host scale of 100 looks up 33.33 and records
            // 33.
            record.time = static_cast<A_long>(t);
            if (def.type() == PF_Param_LAYER) {
                const LayerRef lr = std::get<LayerRef>(value);
                if (!lr.none()) {
                    // The shared_ptr keeps the layer alive once the host mutex is released, so its
                    // frame can be fetched below without blocking other callers.
                    layer = h.layer_locked(lr).layer;
                    record.layer = lr.id;
                    record.frame = layer->content_frame(h.frame_of(t));
                    record.ref_width = layer->width();
                    record.ref_height = layer->height();
                }
            }
        }
        param->change_flags = 0;
        if (def.type() == PF_Param_LAYER) {
            // Clears whatever the stored definition held. With no layer chosen, data stays null,
            // which checkin_param takes as a sign that there is no buffer to look for.
            std::memset(&param->u.ld, 0, sizeof param->u.ld);
            if (layer) {
                auto frame = layer->frame(record.frame);
                // Bounds of about a billion pixels each way, so that the whole layer is asked for.
                // This callback has no request rectangle to clip to, unlike checkout_layer.
                const LayerRect all{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
                auto buffer = std::make_unique<PixelBuffer>(make_layer_buffer(
                    *frame, ctx->depth, ctx->ds_x, ctx->ds_y, 0, 0, all, h.options.layout));
                param->u.ld = *buffer->world();
                std::lock_guard<std::mutex> lock(ctx->mutex);
                CallContext::HeldLayer held;
                // Taken before the effect sees the pixels. checkin_param computes it again, and a
                // difference means that the effect wrote into its input.
                held.checksum = buffer_checksum(*buffer);
                held.index = index;
                held.buffer = std::move(buffer);
                // The pixel address is the key because checkin_param gets nothing else to identify
                // the buffer by. The map owns the buffer, so the pixels stay valid until checkin
                // or until finish clears the map.
                ctx->param_layers[param->u.ld.data] = std::move(held);
            }
        } else {
            // The cast comes before the division so that a scale of 1/2 gives 0.5 rather than the
            // integer result 0.
            const double sx = static_cast<double>(ctx->ds_x.num) / ctx->ds_x.den;
            const double sy = static_cast<double>(ctx->ds_y.num) / ctx->ds_y.den;
            def.write(*param, value, sx, sy);
        }
        std::lock_guard<std::mutex> lock(ctx->mutex);
        ++ctx->param_checkouts;
        if (def.type() == PF_Param_LAYER) ctx->result->checkouts.push_back(record);
        return PF_Err_NONE;
    } catch (...) {
        // The exception must not travel through the effect's own code, so it is parked in the
        // context and finish rethrows it. Unwinding has already released the locks taken in the
        // try block, so fail can lock the context mutex.
        ctx->fail(std::current_exception());
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

// Counts the checkin even when the buffer turns out to be unknown, since finish compares the
// number of calls made. A non-layer parameter, or a layer with null data, needs nothing beyond the
// count.
PF_Err checkin_param(PF_ProgPtr ref, PF_ParamDef* param) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (param == nullptr) {
        ctx->complain("checkin_param without a record");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    std::lock_guard<std::mutex> lock(ctx->mutex);
    ++ctx->param_checkins;
    if (param->param_type == PF_Param_LAYER && param->u.ld.data != nullptr) {
        auto it = ctx->param_layers.find(param->u.ld.data);
        if (it == ctx->param_layers.end()) {
            ctx->complain_locked("checkin_param of a layer buffer the host did not hand out");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // A changed buffer is reported but the checkin still succeeds, so the effect carries on
        // and the complaint ends up in the command's result.
        if (buffer_checksum(*it->second.buffer) != it->second.checksum) {
            ctx->complain_locked("the effect wrote into the layer buffer of " +
                                 index_text(it->second.index) + " it had checked out");
        }
        ctx->param_layers.erase(it);
    }
    return PF_Err_NONE;
}

// Appends a copy of the definition to the list that registering points at, so the order of the
// calls decides the order of the parameters. Index -1, meaning append, is the only position
// accepted.
PF_Err add_param(PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef* def) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (ctx->registering == nullptr) {
        ctx->complain("add_param outside parameter setup");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (def == nullptr || index != -1) {
        ctx->complain("add_param needs a definition and index -1 (got " + index_text(index) + ")");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    std::lock_guard<std::mutex> lock(ctx->mutex);
    ctx->registering->emplace_back(*def);
    return PF_Err_NONE;
}

// Counts polls and cancels from the requested one on. With a limit of 3, polls 1 and 2 return
// PF_Err_NONE and the third cancels; a limit below 1 never triggers. The aborted flag is shared
// with progress and stays set, so later calls of either callback cancel too.
PF_Err abort_poll(PF_ProgPtr ref) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    RenderSession* s = ctx->session;
    if (s == nullptr) return PF_Err_NONE;
    const int polls = ++s->abort_polls;
    const int limit = s->request->abort_after_polls;
    if (limit >= 1 && polls >= limit) s->aborted = true;
    return s->aborted ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

PF_Err progress(PF_ProgPtr ref, A_long current, A_long total) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    RenderSession* s = ctx->session;
    if (s == nullptr) return PF_Err_NONE;
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        // Recorded before the abort test, so the report that triggers the abort is in the list as
        // well.
        s->result->progress.emplace_back(current, total);
    }
    const int at = s->request->abort_at_progress;
    // Compares percentages without dividing, in 64 bits so that the products do not overflow. With
    // at = 50 and total = 8, current 3 gives 300 against 400 and goes on, while current 4 gives
    // 400 and aborts. A negative at turns the test off, and a total of 0 or less is skipped.
    if (at >= 0 && total > 0 &&
        static_cast<int64_t>(current) * 100 >= static_cast<int64_t>(at) * total) {
        s->aborted = true;
    }
    return s->aborted ? PF_Interrupt_CANCEL : PF_Err_NONE;
}

PF_Err register_custom_ui(PF_ProgPtr ref, A_long flags) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (ctx->record_custom_ui) {
        // The flags belong to the host rather than to this call, hence the host's mutex. They are
        // ORed in, so repeated registrations add up.
        std::lock_guard<std::mutex> lock(ctx->host->mutex);
        ctx->host->custom_ui_flags |= flags;
    }
    return PF_Err_NONE;
}

// Pre-render half of a smart render: it settles which layer, frame and rectangle the id stands
// for, and makes no pixels. checkout_layer_pixels later finds the entry by checkout_id and builds
// the buffer from it.
PF_Err checkout_layer(PF_ProgPtr ref, PF_ParamIndex index, A_long checkout_id,
                      const PF_RenderRequest* request, A_long what_time, A_long /*step*/,
                      A_u_long time_scale, PF_CheckoutResult* result) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    RenderSession* s = ctx->session;
    if (s == nullptr || ctx->cmd != PF_Cmd_SMART_PRE_RENDER) {
        ctx->complain("checkout_layer outside smart pre-render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (request == nullptr || result == nullptr) {
        ctx->complain("checkout_layer without a request or a result record");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    double t = 0;
    if (!host_time(*ctx, what_time, time_scale, "checkout_layer", t)) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    try {
        Host::Impl& h = *ctx->host;
        SmartCheckout c;
        c.record.via = CheckoutVia::PreRender;
        c.record.index = index;
        c.record.checkout_id = checkout_id;
        c.record.time = static_cast<A_long>(t);
        {
            std::lock_guard<std::mutex> lock(h.mutex);
            // The range test must come first, as it guards the access to defs. The type test makes
            // sure that the value read below is a LayerRef, which std::get would otherwise reject
            // by throwing.
            if (index < 0 || index >= static_cast<int>(h.defs.size()) ||
                h.defs[static_cast<std::size_t>(index)].type() != PF_Param_LAYER) {
                ctx->complain("checkout_layer of " + index_text(index) +
                              ", which is not a layer control");
                return PF_Err_INVALID_INDEX;
            }
            const LayerRef lr = std::get<LayerRef>(h.value_locked(index, t));
            if (!lr.none()) {
                const LayerEntry& e = h.layer_locked(lr);
                c.layer = e.layer;
                c.record.layer = lr.id;
                c.record.frame = e.layer->content_frame(h.frame_of(t));
            }
        }
        // A layer control set to none leaves the result all zero, yet the checkout is still
        // registered, so a later pixel checkout of the id succeeds with null pixels.
        std::memset(result, 0, sizeof *result);
        if (c.layer) {
            c.origin_x = scaled_coordinate(c.layer->origin_x, ctx->ds_x);
            c.origin_y = scaled_coordinate(c.layer->origin_y, ctx->ds_y);
            LayerRect r{c.origin_x, c.origin_y,
                        c.origin_x + scaled_size(c.layer->width(), ctx->ds_x),
                        c.origin_y + scaled_size(c.layer->height(), ctx->ds_y)};
            // Intersects the scaled layer with the requested area. A layer covering 5..55 asked
            // for 0..40 gives 5..40; asked for 60..80 it gives 60..55, which is empty and is reset
            // to zeros so that no inverted rectangle reaches the effect.
            r.left = std::max(r.left, request->rect.left);
            r.top = std::max(r.top, request->rect.top);
            r.right = std::min(r.right, request->rect.right);
            r.bottom = std::min(r.bottom, request->rect.bottom);
            if (r.empty()) r = {};
            c.record.result_rect = r;
            // The reference size is the layer's full size, without downsampling or clipping,
            // unlike the result rectangle.
            c.record.ref_width = c.layer->width();
            c.record.ref_height = c.layer->height();
            result->result_rect = PF_LRect{r.left, r.top, r.right, r.bottom};
            result->max_result_rect = result->result_rect;
            result->ref_width = c.record.ref_width;
            result->ref_height = c.record.ref_height;
        }
        std::lock_guard<std::mutex> lock(ctx->mutex);
        // An id names one checkout per session. A repeat is refused and the first entry stays as
        // it was.
        if (s->checkouts.count(checkout_id) != 0) {
            ctx->complain_locked("checkout id " + std::to_string(checkout_id) + " used twice");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        // The record is copied into the result before c is moved into the map, because c must not
        // be read after the move.
        s->result->checkouts.push_back(c.record);
        s->checkouts.emplace(checkout_id, std::move(c));
        return PF_Err_NONE;
    } catch (...) {
        ctx->fail(std::current_exception());
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

// Hands out the pixels of a pre-render checkout. The buffer is built on the first call and kept in
// the session, so asking again for the same id returns the same world, though each request is
// logged in pixel_checkouts.
PF_Err checkout_layer_pixels(PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld** pixels) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    RenderSession* s = ctx->session;
    if (s == nullptr || ctx->cmd != PF_Cmd_SMART_RENDER || pixels == nullptr) {
        ctx->complain("checkout_layer_pixels outside smart render or without a result pointer");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *pixels = nullptr;
    try {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        auto it = s->checkouts.find(checkout_id);
        if (it == s->checkouts.end()) {
            ctx->complain_locked("checkout_layer_pixels of checkout id " +
                                 std::to_string(checkout_id) +
                                 ", which pre-render did not check out");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
        SmartCheckout& c = it->second;
        s->result->pixel_checkouts.push_back(checkout_id);
        // Set even when there is no layer, so that checkin_layer_pixels accepts the id in that
        // case too.
        c.pixels_out = true;
        if (!c.layer) return PF_Err_NONE;
        if (!c.pixels) {
            if (!c.frame) c.frame = c.layer->frame(c.record.frame);
            // Index 0 can have a depth of its own through input_depth; other layers, and index 0
            // when it is unset, use the depth of the call.
            const PixelFormat format =
                c.record.index == 0 && ctx->input_depth ? *ctx->input_depth : ctx->depth;
            c.pixels = std::make_unique<PixelBuffer>(
                make_layer_buffer(*c.frame, format, ctx->ds_x, ctx->ds_y, c.origin_x, c.origin_y,
                                  c.record.result_rect, ctx->host->options.layout));
            if (ctx->host->options.check_input_writes) c.checksum = buffer_checksum(*c.pixels);
        }
        // A buffer without pixel data is passed on as a null world, the same answer as for a layer
        // set to none.
        if (c.pixels->world()->data != nullptr) *pixels = c.pixels->world();
        return PF_Err_NONE;
    } catch (...) {
        ctx->fail(std::current_exception());
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

// Only checks that the pixels were checked out before. The buffer and pixels_out are left alone,
// so the session keeps the pixels after checkin.
PF_Err checkin_layer_pixels(PF_ProgPtr ref, A_long checkout_id) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr || ctx->session == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard<std::mutex> lock(ctx->mutex);
    auto it = ctx->session->checkouts.find(checkout_id);
    if (it == ctx->session->checkouts.end() || !it->second.pixels_out) {
        ctx->complain_locked("checkin_layer_pixels of checkout id " + std::to_string(checkout_id) +
                             ", whose pixels were not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

PF_Err checkout_output(PF_ProgPtr ref, PF_EffectWorld** output) {
    CallContext* ctx = context_of(ref);
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    RenderSession* s = ctx->session;
    if (s == nullptr || ctx->cmd != PF_Cmd_SMART_RENDER || output == nullptr) {
        ctx->complain("checkout_output outside smart render or without a result pointer");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    try {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        // Created on the first request only, covering output_rect. A second call gets the same
        // buffer back, with what the effect has already drawn.
        if (!s->output) {
            const LayerRect& r = s->output_rect;
            s->output = std::make_unique<PixelBuffer>(ctx->depth, r.width(), r.height(), r.left,
                                                      r.top, ctx->host->options.layout);
            // A known byte pattern makes pixels that the effect never wrote stand out from real
            // output.
            if (s->request->poison_output) s->output->fill_bytes(0xCD);
        }
        s->result->output_checked_out = true;
        *output = s->output->world();
        return PF_Err_NONE;
    } catch (...) {
        ctx->fail(std::current_exception());
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace

// Fills in_data with defaults from the host's options and a downsample of 1:1. effect_ref holds
// this object's address, so the context has to stay where it is for as long as the effect may call
// back.
CallContext::CallContext(Host::Impl& h, PF_Cmd c, CommandResult& r)
    : host(&h), cmd(c), depth(h.options.project_depth), result(&r) {
    in_data.inter = interact_callbacks();
    in_data.pica_basicP = suite_broker();
    in_data.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in_data.version_major = h.options.api_major;
    in_data.version_minor = h.options.api_minor;
    in_data.time_step = h.options.time_step;
    in_data.time_scale = h.options.time_scale;
    in_data.downsample_x = PF_RationalScale{1, 1};
    in_data.downsample_y = PF_RationalScale{1, 1};
}

void CallContext::complain(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    complain_locked(text);
}

// For callers that already hold the context mutex. Calling complain there would lock a
// non-recursive mutex twice.
void CallContext::complain_locked(const std::string& text) {
    result->host_errors.push_back(text);
}

void CallContext::fail(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex);
    // The first failure wins, as later ones may only follow from it.
    if (!failure) failure = error;
}

const PF_InteractCallbacks& interact_callbacks() {
    // Filled by position, so the order must match the fields of PF_InteractCallbacks.
    static const PF_InteractCallbacks callbacks = {
        &checkout_param, &checkin_param, &add_param, &abort_poll, &progress, &register_custom_ui,
    };
    return callbacks;
}

PF_PreRenderCallbacks* pre_render_callbacks() {
    static PF_PreRenderCallbacks callbacks = {&checkout_layer};
    return &callbacks;
}

PF_SmartRenderCallbacks* smart_render_callbacks() {
    static PF_SmartRenderCallbacks callbacks = {&checkout_layer_pixels, &checkin_layer_pixels,
                                                &checkout_output};
    return &callbacks;
}

// Null when no invoke is running on this thread.
CallContext* current_call() {
    return t_current;
}

// Runs one command in the effect. The previous context is put back afterwards, so an effect call
// nested in another on the same thread leaves the outer one current again.
PF_Err invoke(CallContext& ctx, PF_ParamDef** params, PF_LayerDef* output, void* extra) {
    CallContext* previous = t_current;
    t_current = &ctx;
    // This value stands if main throws, since the assignment below is then never reached. Catching
    // everything also ensures that t_current is restored.
    PF_Err err = PF_Err_INTERNAL_STRUCT_DAMAGED;
    try {
        err = ctx.host->main(ctx.cmd, &ctx.in_data, &ctx.out_data, params, output, extra);
    } catch (...) {
        ctx.complain("EffectMain let an exception escape to the host");
    }
    t_current = previous;
    return err;
}

// Closes a call after invoke: reports what the effect failed to give back, copies its out_data
// into the result and rethrows a parked failure. Errors are pushed directly because the context
// mutex is held here.
void finish(CallContext& ctx) {
    {
        std::lock_guard<std::mutex> lock(ctx.mutex);
        for (const auto& [data, held] : ctx.param_layers) {
            ctx.result->host_errors.push_back("the layer buffer of " + index_text(held.index) +
                                              " was checked out and never checked in");
        }
        ctx.param_layers.clear();
        // Catches imbalances that leave no buffer behind, such as 3 checkouts of number parameters
        // with only 2 checkins.
        if (ctx.param_checkouts != ctx.param_checkins) {
            ctx.result->host_errors.push_back(
                std::to_string(ctx.param_checkouts) + " checkout_param calls but " +
                std::to_string(ctx.param_checkins) + " checkin_param calls");
        }
        for (const auto& [name, held] : ctx.suites_held) {
            if (held != 0) {
                ctx.result->host_errors.push_back("suite \"" + name + "\" acquired " +
                                                  std::to_string(held) +
                                                  " more times than released");
            }
        }
        CommandResult& r = *ctx.result;
        r.version = ctx.out_data.my_version;
        r.out_flags = ctx.out_data.out_flags;
        r.out_flags2 = ctx.out_data.out_flags2;
        r.num_params = ctx.out_data.num_params;
        // strnlen stops at the end of the array, so a message without a terminator is copied whole
        // and nothing past it is read.
        r.message.assign(ctx.out_data.return_msg,
                         strnlen(ctx.out_data.return_msg, sizeof ctx.out_data.return_msg));
    }
    // Comes last, after the result is complete, so the caller has the complaints and flags even
    // when this throws.
    if (ctx.failure) std::rethrow_exception(ctx.failure);
}

}  // namespace korvane::sim

// Rendering through the simulated host: smart pre-render followed by smart
// render, the legacy render command, and several renders on several threads.
#include <atomic>
#include <thread>

#include "platform/thread/latch.h"
#include "sim/host_impl.h"
#include "sim/sim_error.h"

namespace korvane::sim {

namespace {

// Gives the depth in the form the pre-render and smart-render input records carry it; 0 is reached
// only by a value outside the three formats.
A_long bit_depth(PixelFormat f) {
    switch (f) {
        case PixelFormat::Argb8:
            return 8;
        case PixelFormat::Argb16:
            return 16;
        case PixelFormat::Float32:
            return 32;
    }
    return 0;
}

// The shared pointer keeps the layer alive once the host mutex is released, even if the host's
// layer map changes while the effect is running.
struct InputSnapshot {
    std::shared_ptr<const Layer> layer;
    int64_t frame = 0;
};

// Takes the input layer and fills the render's host record.
InputSnapshot prepare(Host::Impl& h, CallContext& ctx, const RenderRequest& req,
                      RenderSession& session) {
    // Validates the ratios before the effect sees them.
    scaled_size(1, req.downsample_x);
    scaled_size(1, req.downsample_y);
    // Polls count from 1, so 0 would name no poll and is refused along with anything below -1.
    if (req.abort_after_polls < -1 || req.abort_after_polls == 0) {
        throw Error("abort_after_polls must be -1 (never) or at least 1");
    }
    if (req.abort_at_progress < -1 || req.abort_at_progress > 100) {
        throw Error("abort_at_progress must be -1 (never) or a percentage 0..100");
    }
    InputSnapshot in;
    // Held until the return, so input, layer and frame are read as one consistent state, and
    // released before the effect is called.
    std::lock_guard<std::mutex> lock(h.mutex);
    if (h.input < 0) throw Error("a render needs an input layer: call set_input first");
    in.layer = h.layers.at(h.input).layer;
    in.frame = in.layer->content_frame(h.frame_of(req.time));
    ctx.depth = req.depth;
    ctx.input_depth = req.input_depth;
    ctx.ds_x = req.downsample_x;
    ctx.ds_y = req.downsample_y;
    // Both calls of a smart render point at the same session, which is how the second one finds
    // what the first checked out.
    ctx.session = &session;
    ctx.in_data.current_time = req.time;
    ctx.in_data.downsample_x = req.downsample_x;
    ctx.in_data.downsample_y = req.downsample_y;
    // Width and height are the layer's full size; the effect gets the downsample ratios
    // separately.
    ctx.in_data.width = in.layer->width();
    ctx.in_data.height = in.layer->height();
    return in;
}

void check_output(const PixelBuffer& output, RenderResult& result) {
    const int row = output.first_damaged_row();
    if (row >= 0) {
        result.host_errors.push_back("the effect wrote past the end of output row " +
                                     std::to_string(row) + " (into the row padding)");
    }
}

}  // namespace

// Folds every byte into the hash by xor and multiply, so both value and position count. A buffer
// without pixel memory gives the start value, and two such buffers compare equal.
uint64_t buffer_checksum(const PixelBuffer& buffer) {
    uint64_t h = 1469598103934665603ull;
    const PF_EffectWorld* w = buffer.world();
    if (w->data == nullptr) return h;
    // A negative rowbytes means the rows run backwards in memory. The byte count per row is its
    // absolute value, while the row start below uses the signed stride: with -64, row 2 starts 128
    // bytes before data and 64 bytes are read forward.
    const std::size_t row = static_cast<std::size_t>(w->rowbytes < 0 ? -w->rowbytes : w->rowbytes);
    for (int y = 0; y < w->height; ++y) {
        const auto* p = static_cast<const unsigned char*>(w->data) +
                        static_cast<std::ptrdiff_t>(y) * w->rowbytes;
        for (std::size_t i = 0; i < row; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Runs pre-render, then smart render if that succeeded, then deletes the plan and checks the
// buffers. Errors raised in callbacks are held back until the cleanup is done.
RenderResult Host::smart_render(const RenderRequest& req) {
    Impl& h = *impl_;
    RenderResult result;
    result.smart = true;
    RenderSession session;
    session.request = &req;
    session.result = &result;

    CallContext pre(h, PF_Cmd_SMART_PRE_RENDER, result);
    const InputSnapshot in = prepare(h, pre, req, session);
    PF_PreRenderInput pre_in{};
    // The whole layer at the downsampled size is requested: a 1920 wide layer at 1/2 asks for 0 to
    // 960.
    pre_in.output_request.rect = PF_LRect{0, 0, scaled_size(in.layer->width(), req.downsample_x),
                                          scaled_size(in.layer->height(), req.downsample_y)};
    pre_in.output_request.channel_mask = PF_ChannelMask_ARGB;
    pre_in.bitdepth = bit_depth(req.depth);
    PF_PreRenderOutput pre_out{};
    PF_PreRenderExtra pre_extra{&pre_in, &pre_out, pre_render_callbacks()};

    result.pre_render_err = invoke(pre, nullptr, nullptr, &pre_extra);
    result.result_rect = LayerRect{pre_out.result_rect.left, pre_out.result_rect.top,
                                   pre_out.result_rect.right, pre_out.result_rect.bottom};
    result.max_result_rect =
        LayerRect{pre_out.max_result_rect.left, pre_out.max_result_rect.top,
                  pre_out.max_result_rect.right, pre_out.max_result_rect.bottom};
    result.pre_render_flags = pre_out.flags;
    result.plan_handed_over = pre_out.pre_render_data != nullptr;
    // finish rethrows errors raised inside callbacks. Letting one escape here would skip the
    // deletion of the plan below.
    std::exception_ptr failure;
    try {
        finish(pre);
    } catch (...) {
        failure = std::current_exception();
    }
    if (result.plan_handed_over && pre_out.delete_pre_render_data_func == nullptr) {
        result.host_errors.push_back("pre-render handed over data without a deleter");
    }
    if (result.plan_handed_over && result.pre_render_err != PF_Err_NONE) {
        result.host_errors.push_back("pre-render failed with " +
                                     std::to_string(result.pre_render_err) +
                                     " but handed over its data");
    }

    // A callback failure stops the render even when the effect itself returned no error.
    if (result.pre_render_err == PF_Err_NONE && !failure) {
        // Only negative sizes count as inverted; an empty rectangle is a valid answer. The render
        // still runs after the complaint, with a default rectangle.
        if (result.result_rect.width() < 0 || result.result_rect.height() < 0) {
            result.host_errors.push_back("pre-render returned an inverted result rectangle");
            session.output_rect = {};
        } else {
            session.output_rect = result.result_rect;
        }
        // A new context because each EffectMain call has its own in and out records; prepare fills
        // it again from the same request.
        CallContext render(h, PF_Cmd_SMART_RENDER, result);
        prepare(h, render, req, session);
        PF_SmartRenderInput render_in{};
        render_in.output_request = pre_in.output_request;
        render_in.bitdepth = pre_in.bitdepth;
        // Only the effect's view of the plan is withheld. The pointer stays in pre_out, so the
        // deleter still receives it.
        render_in.pre_render_data = req.withhold_plan ? nullptr : pre_out.pre_render_data;
        PF_SmartRenderExtra render_extra{&render_in, smart_render_callbacks()};
        result.err = invoke(render, nullptr, nullptr, &render_extra);
        try {
            finish(render);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    } else {
        result.err = result.pre_render_err;
    }

    // Must come after the smart render, which reads the plan, and runs as well when either call
    // failed.
    if (result.plan_handed_over && pre_out.delete_pre_render_data_func != nullptr) {
        pre_out.delete_pre_render_data_func(pre_out.pre_render_data);
        result.plan_deleted = true;
    }
    for (const auto& [id, c] : session.checkouts) {
        // With check_input_writes off, the test stops before the buffer is read, which saves the
        // pass over its pixels.
        if (c.pixels && h.options.check_input_writes && buffer_checksum(*c.pixels) != c.checksum) {
            result.host_errors.push_back("the effect wrote into the pixels of checkout id " +
                                         std::to_string(id));
        }
    }
    // No buffer exists if the smart render was skipped, and result.output then stays empty. The
    // padding is checked before the buffer is moved out.
    if (session.output) {
        check_output(*session.output, result);
        result.output = std::move(*session.output);
    }
    result.abort_polls = session.abort_polls.load();
    result.abort_requested = session.aborted.load();
    if (failure) std::rethrow_exception(failure);
    return result;
}

// A single call: parameter array and output buffer are built beforehand and passed in directly,
// where the smart path uses callbacks.
RenderResult Host::legacy_render(const RenderRequest& req) {
    Impl& h = *impl_;
    RenderResult result;
    RenderSession session;
    session.request = &req;
    session.result = &result;
    CallContext ctx(h, PF_Cmd_RENDER, result);
    const InputSnapshot in = prepare(h, ctx, req, session);

    const LayerRect all{-(1 << 30), -(1 << 30), 1 << 30, 1 << 30};
    PixelBuffer input =
        make_layer_buffer(*in.layer->frame(in.frame), req.input_depth.value_or(req.depth),
                          req.downsample_x, req.downsample_y, 0, 0, all, h.options.layout);
    // Taken on every legacy render; check_input_writes is not consulted here.
    const uint64_t input_sum = buffer_checksum(input);
    // The output has the input's downsampled size but the requested depth, even when input_depth
    // gives the input another one.
    PixelBuffer output(req.depth, input.width(), input.height(), 0, 0, h.options.layout);
    if (req.poison_output) output.fill_bytes(0xCD);

    // Every control's value at the render time; points at the render's scale.
    std::vector<PF_ParamDef> defs;
    {
        std::lock_guard<std::mutex> lock(h.mutex);
        defs.resize(h.defs.size());
        // The cast avoids integer division, which would turn a ratio of 1/2 into 0 instead of 0.5.
        const double sx = static_cast<double>(req.downsample_x.num) / req.downsample_x.den;
        const double sy = static_cast<double>(req.downsample_y.num) / req.downsample_y.den;
        for (std::size_t i = 0; i < h.defs.size(); ++i) {
            // Values are written into this render's own array, so renders on other threads can use
            // different times and scales.
            defs[i] = h.defs[i].def();
            if (h.defs[i].type() != PF_Param_LAYER && h.defs[i].has_value()) {
                h.defs[i].write(defs[i], h.value_locked(static_cast<int>(i), req.time), sx, sy);
            }
        }
    }
    // Only the world record is copied; its data still points into `input`, which has to outlive
    // the call.
    defs[0].u.ld = *input.world();
    // Collected once defs has its final size, since a later resize could leave these pointers
    // dangling.
    std::vector<PF_ParamDef*> pointers;
    for (PF_ParamDef& d : defs) pointers.push_back(&d);

    result.err = invoke(ctx, pointers.data(), output.world(), nullptr);
    result.output_checked_out = true;
    std::exception_ptr failure;
    try {
        finish(ctx);
    } catch (...) {
        failure = std::current_exception();
    }
    if (buffer_checksum(input) != input_sum) {
        result.host_errors.push_back("the effect wrote into the input layer's pixels");
    }
    check_output(output, result);
    result.output = std::move(output);
    result.abort_polls = session.abort_polls.load();
    result.abort_requested = session.aborted.load();
    if (failure) std::rethrow_exception(failure);
    return result;
}

RenderResult Host::render(const RenderRequest& request, RenderPath path) {
    return path == RenderPath::Smart ? smart_render(request) : legacy_render(request);
}

// Threads draw request indices from a shared counter, so a slow frame does not hold up the others.
// Each result goes into its own slot, which needs no lock and keeps the order.
std::vector<RenderResult> Host::render_many(const std::vector<RenderRequest>& requests, int threads,
                                            RenderPath path) {
    if (threads < 1 || threads > 64) {
        throw Error("render_many needs 1..64 threads, not " + std::to_string(threads));
    }
    std::vector<RenderResult> results(requests.size());
    std::vector<std::exception_ptr> errors(requests.size());
    std::atomic<std::size_t> next{0};
    // All threads start together, so their renders overlap from the first frame.
    Latch start(threads);
    const auto work = [&] {
        // The latch expects `threads` arrivals: with 4, three pool threads and the caller.
        start.arrive_and_wait();
        // next++ yields the old value, so no index is handed out twice. With 3 requests and 2
        // threads, 0, 1 and 2 are rendered, and the threads stop on 3 and 4.
        for (std::size_t i = next++; i < requests.size(); i = next++) {
            try {
                results[i] = render(requests[i], path);
            } catch (...) {
                // An exception leaving a thread's function would terminate the process. Stored
                // here, it also lets the remaining requests run.
                errors[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the caller does a share of the work itself; with one thread the pool
    // stays empty.
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The workers use this function's locals by reference, so all must be joined before errors and
    // results are read.
    for (std::thread& t : pool) t.join();
    // The failure reported is the first in request order, not in time, and it discards the other
    // results.
    for (const std::exception_ptr& e : errors) {
        if (e) std::rethrow_exception(e);
    }
    return results;
}

}  // namespace korvane::sim

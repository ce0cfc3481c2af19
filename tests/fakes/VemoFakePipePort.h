// A render port for the software pipeline that draws nothing: it logs every call of the port
// interface in order (with its arguments copied) and answers the view bounds, the render target
// and the depth settings that the test sets. set_zbuffer_* store what they are given, as the
// real port does, so get_zbuffer_info gives it back. flush_pipeline can call back into a
// pipeline (end, then begin with 0) the way the port does.
#pragma once

#include <string>
#include <vector>

#include "Graphics/Pipeline/VemoPipe2RendererInterface.h"
#include "Graphics/Pipeline/VemoPipeline.h"

struct VemoFakePipeCall {
    std::string op;
    VemoFARGBColor color{};  // clear_colorbuffer
    bool null_rect = false;  // the clears: a null rectangle
    VemoRect rect{};         // the clears: the rectangle when not null
    int value = 0;           // set_zbuffer_*: the value given
};

class VemoFakePipePort : public VemoPipe2RendererInterface {
public:
    VemoFakePipePort() = default;
    ~VemoFakePipePort() = default;

    void flush_pipeline() override {
        log("flush_pipeline");
        ++flushes;
        if (pipeline != nullptr) {
            pipeline->end();
            pipeline->begin(0);
        }
    }
    void get_view_bounds(VemoRect& bounds) override {
        log("get_view_bounds");
        bounds = view_bounds;
    }
    void clear_colorbuffer(VemoFARGBColor& color, VemoRect* rect) override {
        VemoFakePipeCall& c = log("clear_colorbuffer");
        c.color = color;
        take_rect(c, rect);
    }
    void clear_zbuffer(VemoRect* rect) override { take_rect(log("clear_zbuffer"), rect); }
    void set_zbuffer_write(vrx_ZBufferWrite write) override {
        log("set_zbuffer_write").value = int(write);
        zwrite = write;
    }
    void set_zbuffer_test(vrx_ZBufferTest test) override {
        log("set_zbuffer_test").value = int(test);
        ztest = test;
    }
    void set_zbuffer_func(vrx_ZBufferFunc func) override {
        log("set_zbuffer_func").value = int(func);
        zfunc = func;
    }
    VemoRenderTarget* get_target() override {
        ++target_queries;
        return target;
    }
    // Not logged: the pipeline asks it for every polygon it queues; counted instead.
    void get_zbuffer_info(vrx_ZBufferTest& test, vrx_ZBufferWrite& write, vrx_ZBufferFunc& func) override {
        ++zbuffer_info_queries;
        test = ztest;
        write = zwrite;
        func = zfunc;
    }

    // The ops logged so far, in order.
    std::vector<std::string> ops() const {
        std::vector<std::string> names;
        for (const VemoFakePipeCall& c : calls) names.push_back(c.op);
        return names;
    }

    std::vector<VemoFakePipeCall> calls;
    VemoRect view_bounds{0, 0, 320, 200};
    VemoRenderTarget* target = nullptr;
    vrx_ZBufferTest ztest = vrx_ZTest_Off;
    vrx_ZBufferWrite zwrite = vrx_ZWrite_Off;
    vrx_ZBufferFunc zfunc = vrx_ZFunc_Never;
    VemoPipeline* pipeline = nullptr;  // set to let flush_pipeline restart it
    int flushes = 0;
    int target_queries = 0;
    int zbuffer_info_queries = 0;

private:
    VemoFakePipeCall& log(const char* op) {
        calls.push_back(VemoFakePipeCall{});
        calls.back().op = op;
        return calls.back();
    }
    static void take_rect(VemoFakePipeCall& c, VemoRect* rect) {
        c.null_rect = rect == nullptr;
        if (rect != nullptr) c.rect = *rect;
    }
};

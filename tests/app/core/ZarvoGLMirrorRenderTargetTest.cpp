#include "core/ZarvoGLMirrorRenderTarget.h"

#include <gtest/gtest.h>

#include <thread>

#include "Core/VemoError.h"
#include "ErrorIdOf.h"
#include "ZarvoRenderThreadFakes.h"
#include "core/ZarvoProcessState.h"

TEST(ZarvoGLMirrorRenderTargetTest, EnteringMakesTheMirrorContextCurrentAndTakesNoLock) {
    FakeContext context;
    ZarvoGLMirrorRenderTarget target(&context);
    target.set_context();
    target.enter_context();
    EXPECT_TRUE(context.currentHere());
    // The mirror draws inside the view's frame, which holds renderLock; the target adds nothing.
    EXPECT_FALSE(renderLock().heldByThisThread());
    bool othersGetIn = false;
    std::thread other([&] {
        othersGetIn = renderLock().try_lock();
        if (othersGetIn) renderLock().unlock();
    });
    other.join();
    EXPECT_TRUE(othersGetIn);
    target.exit_context();
}

TEST(ZarvoGLMirrorRenderTargetTest, AContextThatCannotBeCurrentIsAnErrorAndNoContextIsNothing) {
    FakeContext context;
    context.canBeCurrent_ = false;
    ZarvoGLMirrorRenderTarget refused(&context);
    EXPECT_EQ(error_id_of([&] { refused.set_context(); }), int(vrx_Err_GLCantAttachContext));
    ZarvoGLMirrorRenderTarget none;
    EXPECT_EQ(error_id_of([&] { none.set_context(); }), -1);
}

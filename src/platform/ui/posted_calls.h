#pragma once
// Calls queued for the window thread (wxApp::CallAfter) run when the toolkit
// is otherwise idle, after every redraw and every accessibility request. A
// window that is busy answering a screen reader would then keep the answer
// of background work (the first rows of a list) waiting; this lets the queue
// run at the priority of input instead, in its own order.
namespace vorlent::platform {

// From any thread, after queueing a call: the window thread runs the queued
// calls at its next turn. Several wakes before that turn make one.
void run_posted_calls_soon();

}  // namespace vorlent::platform

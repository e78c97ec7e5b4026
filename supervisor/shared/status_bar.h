// The status line: the terminal title (ESC ] 0 ; ... ESC \) showing what the board is doing.
#pragma once

void supervisor_status_bar_init();
void supervisor_status_bar_update();
void supervisor_status_bar_request_update(bool force_dirty);
void supervisor_status_bar_suspend();
void supervisor_status_bar_resume();
void supervisor_status_bar_clear();

// supervisor.status_bar's state.
bool supervisor_status_bar_get_console();
void supervisor_status_bar_set_console(bool enabled);
bool supervisor_status_bar_get_display();
void supervisor_status_bar_set_display(bool enabled);

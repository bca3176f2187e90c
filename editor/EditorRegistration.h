#pragma once

/** Makes every processor's createEditor open our editor. Called once at start-up, before any processor is
    made: by the application, and by the programs that open the editor as the application does. */
void registerEditor() noexcept;

// The alert beep. Qt has no tone of a given pitch; where the ALSA player is
// installed the tone is played as PCM, otherwise the display's bell rings.
#pragma once

void PlayTone(int frequencyHz, int durationMs);

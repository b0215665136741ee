// What the back end answers on a fresh install, for the channels the console calls while it
// starts: no speech or AI model downloaded (the console fetches the speech model and makes it the
// active one), no service settings, no online Bible catalogue, no network-video runtime, no
// profiles, nothing live, one display and no sound input. Every stand-in back end answers these
// unless it or a test gives an answer of its own.
//
// The replies are the real dispatcher's, recorded by the build on a fresh install (recorded.mjs):
// the speech model fetched from files already in place, a fixed list of fonts, no sound server.
import { recorded } from './recorded.mjs';

export const FRESH_INSTALL = recorded('fresh-install');

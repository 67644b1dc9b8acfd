// The main page's start-up script. The build makes it a classic script file
// of its own that runs before the first frame; the development server runs it
// as a module before the entry's.

import { fillBootFrame, startAfterFirstFrame } from './bootStart';

fillBootFrame(document, window);
startAfterFirstFrame(document, window);

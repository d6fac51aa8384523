// The package's worker under Node's worker_threads (see worker.js).
import { parentPort } from "node:worker_threads";
import { serve } from "./worker.js";

serve(parentPort);

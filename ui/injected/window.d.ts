// What the window offers the scripts it injects at document start
// (pageBridge.js, storedTheme.js): WebKit's script message handlers.

interface WebKitMessageHandler {
  postMessage(message: unknown): void;
}

type WebKitMessageHandlers = Record<string, WebKitMessageHandler>;

interface Window {
  webkit?: { messageHandlers: WebKitMessageHandlers };
}

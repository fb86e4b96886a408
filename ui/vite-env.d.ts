/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Analytics project key; analytics stay off unless both this and the host are set at build time. */
  readonly VITE_ANALYTICS_KEY?: string;
  /** Origin of the analytics capture service. */
  readonly VITE_ANALYTICS_HOST?: string;
  /** Origin the support form posts to outside the desktop shell; empty means the page's own origin. */
  readonly VITE_SUPPORT_API_BASE_URL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}

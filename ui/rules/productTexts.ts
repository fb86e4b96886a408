export const productTexts = {
  displayName: 'Velkin',
  tagline: 'A third-party plugin installer and management tool for OBS Studio',
  subtitle: 'Install and manage OBS Studio plugins from official sources',
  disclaimer:
    'Velkin is a third-party tool and is not affiliated with or endorsed by the OBS Project.',
} as const;
